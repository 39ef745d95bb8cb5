// How the main and the sub stream are coded.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kSets = InTurn(
    Int("resolution{0}", &VideoStreamListParam::resolution),
    Int("bitRate{0}", &VideoStreamListParam::bitRate),
    Int("frameRate{0}", &VideoStreamListParam::frameRate),
    Int("GOP{0}", &VideoStreamListParam::GOP),
    Int("isVBR{0}", &VideoStreamListParam::isVBR));

constexpr auto kSet = Fields(
    Int("streamType", &VideoStreamParam::streamType),
    Int("resolution", &VideoStreamParam::resolution),
    Int("bitRate", &VideoStreamParam::bitRate),
    Int("frameRate", &VideoStreamParam::frameRate),
    Int("GOP", &VideoStreamParam::GOP),
    Int("isVBR", &VideoStreamParam::isVBR));
// clang-format on

} // namespace

int CTypedCommands::GetVideoStreamParam(int timeout, VideoStreamListParam* list)
{
    return Cgi("getVideoStreamParam", kLogParse).Read(kSets, list).Run(timeout);
}

int CTypedCommands::SetVideoStreamParam(const VideoStreamParam* param, int timeout)
{
    return Cgi("setVideoStreamParam", kLogParse).Send(kSet, param).Run(timeout);
}

int CTypedCommands::GetMainVideoStreamType(int timeout, int* type)
{
    return Cgi("getMainVideoStreamType", kLogParse).Read("streamType", type).Run(timeout);
}

int CTypedCommands::SetMainVideoStreamType(int type, int timeout)
{
    return Cgi("setMainVideoStreamType", kLogParseXml).Send("streamType", type).Run(timeout);
}

int CTypedCommands::GetSubVideoStreamParam(int timeout, VideoStreamListParam* list)
{
    return Cgi("getSubVideoStreamParam", kLogParseXml).Read(kSets, list).Run(timeout);
}

int CTypedCommands::SetSubVideoStreamParam(const VideoStreamParam* param, int timeout)
{
    return Cgi("setSubVideoStreamParam", kLogParseXml).Send(kSet, param).Run(timeout);
}

int CTypedCommands::GetSubVideoStreamType(int timeout, int* type)
{
    return Cgi("getSubVideoStreamType", kLogParseXml).Read("streamType", type).Run(timeout);
}

int CTypedCommands::SetSubVideoStreamType(int type, int timeout)
{
    return Cgi("setSubVideoStreamType", kLogParseXml).Send("streamType", type).Run(timeout);
}

int CTypedCommands::SetSubStreamFormat(STREAMFORMAT format, int timeout)
{
    return Cgi("setSubStreamFormat", kLogParseXml).Send("format", format).Run(timeout);
}

int CTypedCommands::GetH264FrmRefMode(int timeout, QIV_BOOL* mode)
{
    return Cgi("getH264FrmRefMode", kLogParse).Read("mode", mode).Run(timeout);
}

int CTypedCommands::SetH264FrmRefMode(QIV_BOOL mode, int timeout)
{
    return Cgi("setH264FrmRefMode", kLogParse).Send("mode", mode).Run(timeout);
}

int CTypedCommands::GetMJStream(int timeout, char* text)
{
    return Cgi("GetMJStream", kLogParseXml)
        .ReadText("img", text, QIV_MJ_STREAM_TEXT_SIZE, Coding::Unpadded)
        .Run(timeout);
}

} // namespace QivSdk
