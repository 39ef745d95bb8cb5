// How the picture looks: adjustments, orientation, infrared light, and what is drawn over it.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

struct Adjustment {
    const char* word;
    const char* key;
};

// By QIVIMAGE_CMD.
constexpr Adjustment kAdjustments[] = {
    {"setHue", "hue"},
    {"setSaturation", "saturation"},
    {"setContrast", "constrast"}, // The camera spells it so, in this direction only.
    {"setSharpness", "sharpness"},
    {"setBrightness", "brightness"},
};

// clang-format off
constexpr auto kImage = Fields(
    Int("brightness", &QIVIMAGE::brightness),
    Int("contrast", &QIVIMAGE::contrast),
    Int("hue", &QIVIMAGE::hue),
    Int("saturation", &QIVIMAGE::saturation),
    Int("sharpness", &QIVIMAGE::sharpness));

constexpr auto kInfraredSchedule = InTurn(
    Int("startHour{0}", &ScheduleInfraLedConfig::startHour),
    Int("startMin{0}", &ScheduleInfraLedConfig::startMin),
    Int("endHour{0}", &ScheduleInfraLedConfig::endHour),
    Int("endMin{0}", &ScheduleInfraLedConfig::endMin));

constexpr auto kOsd = Fields(
    Int("isEnableTimeStamp", &OSDSetting::isEnableTimeStamp),
    Int("isEnableDevName", &OSDSetting::isEnableDevName),
    Int("dispPos", &OSDSetting::dispPos),
    Int("isEnableOSDMask", &OSDSetting::isEnableOSDMask),
    Int("isEnableTempAndHumid", &OSDSetting::isEnableTempAndHumid));

constexpr auto kMask = InTurn(
    Int("x1_{0}", &OsdMaskArea::x1),
    Int("y1_{0}", &OsdMaskArea::y1),
    Int("x2_{0}", &OsdMaskArea::x2),
    Int("y2_{0}", &OsdMaskArea::y2));
// clang-format on

constexpr CgiLog kLogImageCmd{.unreadable = "SetImageSetting failed! ret="};
constexpr CgiLog kLogFlip{.notXml = "{} failed!! ret=", .unreadable = "{} parse xml failed!! ret="};

} // namespace

int CTypedCommands::ImageCmd(QIVIMAGE_CMD command, unsigned int value, int timeout)
{
    if (command == QIVIMAGE_RESET)
        return Cgi("resetImageSetting", kLogImageCmd).Run(timeout);
    const Adjustment adjustment = ByCode(kAdjustments, command);
    return Cgi(adjustment.word, kLogImageCmd).Send(adjustment.key, static_cast<int>(value)).Run(timeout);
}

int CTypedCommands::GetImageSetting(QIVIMAGE* image, int timeout)
{
    return Cgi("getImageSetting", kLogFailed).Read(kImage, image).Run(timeout);
}

int CTypedCommands::GetMirrorAndFlipSetting(int timeout, QIV_BOOL* mirror, QIV_BOOL* flip)
{
    return Cgi("getMirrorAndFlipSetting", kLogParseXml).Read("isMirror", mirror).Read("isFlip", flip).Run(timeout);
}

int CTypedCommands::MirrorVideo(QIV_BOOL mirror, int timeout)
{
    return Cgi("mirrorVideo", kLogParseXml).Send("isMirror", mirror).Run(timeout);
}

int CTypedCommands::FlipVideo(QIV_BOOL flip, int timeout)
{
    return Cgi("flipVideo", kLogFlip).Send("isFlip", flip).Run(timeout);
}

int CTypedCommands::GetRatio(int timeout, int* ratio)
{
    return Cgi("getRatio", kLogParse).Read("ratio", ratio).Run(timeout);
}

int CTypedCommands::SetRatio(int ratio, int timeout)
{
    return Cgi("setRatio", kLogParse).Send("ratio", ratio).Run(timeout);
}

int CTypedCommands::GetHDRMode(int timeout, int* mode)
{
    return Cgi("getHdrMode").Read("mode", mode).Run(timeout);
}

int CTypedCommands::SetHDRMode(int timeout, int mode)
{
    return Cgi("setHdrMode").Send("mode", mode).Run(timeout);
}

int CTypedCommands::GetDeFrameLevel(int timeout, int* level)
{
    return Cgi("getDeFrameLevel", kLogParseXml).Read("level", level).Run(timeout);
}

int CTypedCommands::SetDeFrameLevel(int timeout, int level)
{
    return Cgi("setDeFrameLevel", kLogParseXml).Send("level", level).Run(timeout);
}

int CTypedCommands::SetPwrFreq(int freq, int timeout)
{
    return Cgi("setPwrFreq", kLogParseXml).Send("freq", freq).Run(timeout);
}

// ---- Infrared

int CTypedCommands::OpenInfraLed(int timeout, int* ctrlResult)
{
    return Cgi("openInfraLed").Read("ctrlResult", ctrlResult).Run(timeout);
}

int CTypedCommands::CloseInfraLed(int timeout, int* ctrlResult)
{
    return Cgi("closeInfraLed").Read("ctrlResult", ctrlResult).Run(timeout);
}

int CTypedCommands::GetInfraLedConfig(int timeout, int* mode)
{
    return Cgi("getInfraLedConfig").Read("mode", mode).Run(timeout);
}

int CTypedCommands::SetInfraLedConfig(int timeout, int mode)
{
    return Cgi("setInfraLedConfig").Send("mode", mode).Run(timeout);
}

int CTypedCommands::GetScheduleInfraLedConfig(int timeout, ScheduleInfraLedConfig* config)
{
    return Cgi("getScheduleInfraLedConfig").Read(kInfraredSchedule, config).Run(timeout);
}

int CTypedCommands::SetScheduleInfraLedConfig(int timeout, const ScheduleInfraLedConfig* config)
{
    return Cgi("setScheduleInfraLedConfig").Send(kInfraredSchedule, config).Run(timeout);
}

// ---- The on-screen display

int CTypedCommands::GetOSDSetting(int timeout, OSDSetting* osd)
{
    return Cgi("getOSDSetting", kLogParse).Read(kOsd, osd).Run(timeout);
}

int CTypedCommands::SetOSDSetting(const OSDSetting* osd, int timeout)
{
    return Cgi("setOSDSetting", kLogParseXml).Send(kOsd, osd).Run(timeout);
}

int CTypedCommands::GetOsdMaskArea(int timeout, OsdMaskArea* area)
{
    return Cgi("getOsdMaskArea", kLogParseXml).Read(kMask, area).Run(timeout);
}

int CTypedCommands::SetOsdMaskArea(const OsdMaskArea* area, int timeout)
{
    return Cgi("setOsdMaskArea", kLogParseXml).Send(kMask, area).Run(timeout);
}

int CTypedCommands::GetOSDMask(int timeout, QIV_BOOL* enabled)
{
    return Cgi("getOSDMask", kLogParseXml).Read("isEnableOSDMask", enabled).Run(timeout);
}

int CTypedCommands::SetOSDMask(QIV_BOOL enabled, int timeout)
{
    return Cgi("setOSDMask", kLogFailed).Send("isEnableOSDMask", enabled).Run(timeout);
}

} // namespace QivSdk
