#include "sdk/camera/protocol/CTarvelProtocolIdLink.h"

#include "base/CQivLog.h"
#include "base/SdkText.h"
#include "sdk/camera/protocol/ErrorCodes.h"
#include "sdk/camera/protocol/Payloads.h"
#include "sdk/camera/protocol/Results.h"
#include "sdk/camera/protocol/Timing.h"
#include "sdk/camera/protocol/Wire.h"
#include "sdk/net/CQivParseXml.h"

#include <utility>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

constexpr int kConnectKindIdLink = 2;

Qiv::ByteView WithTerminator(const std::string& text)
{
    return Qiv::AsBytes(text.c_str(), text.size() + 1);
}

// The "result" of a whole reply; 0 when there is none to read.
int ProbeResult(const std::string& reply)
{
    CQivParseXml xml;
    if (!reply.ends_with("</CGI_Result>") || reply.find("<result>") == std::string::npos ||
        !xml.ParseStr(reply.c_str()))
        return 0;
    return atoi(xml.GetValueByName("result").c_str());
}

} // namespace

CTarvelProtocolIdLink::~CTarvelProtocolIdLink()
{
    QIV_LOG_INFO("~CTarvelProtocolIdLink()");
    CTarvelProtocol::StopWork();
}

int CTarvelProtocolIdLink::SendCgi(CgiRoad road, std::string_view command, int timeout, std::string& reply)
{
    if (road == CgiRoad::Http)
        return CTarvelProtocol::SendCgi(road, command, timeout, reply);
    if (!IsMediaOnLine() && GetConnectType() == 0)
        return QIVCMDRET_SEND_FAILED;

    const std::string text = FillUrl(road, command);
    if (text.size() >= kMaxCgiPayload)
        return QIVCMDRET_ARGS_ERROR;
    return TakesCommands() && m_control.Send(CONTROL_MSG_CGI, {WithTerminator(text)}) ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

int CTarvelProtocolIdLink::ParseSnapPic(Qiv::ByteView payload)
{
    return Snapshots().Replace(payload) ? 0 : -1;
}

// On the IDLINK road `url` holds the UID, which must never be looked up as a host name.
bool CTarvelProtocolIdLink::HasHttpAddress() const
{
    return (GetConnectType() != 0 || !b_IsP2pconnectType) && CTarvelProtocol::HasHttpAddress();
}

void CTarvelProtocolIdLink::ChooseRoadOverHttp(const std::stop_token& stop)
{
    CTarvelProtocol::GetSWFlag(stop);
    // A probe that a stop broke off says nothing, and must not move an encrypting camera's commands into the clear.
    if (!stop.stop_requested())
        SetRoad(m_bIsEncrypt ? CgiRoad::InChannel : CgiRoad::Http);
}

void CTarvelProtocolIdLink::GetSWFlag(const std::stop_token& stop)
{
    if (GetRoad() == CgiRoad::Http)
        return ChooseRoadOverHttp(stop);

    m_bIsEncrypt = false;
    QIV_LOG_INFO("CTarvelProtocolIdLink::GetSWFlag m_bMediaOnLine = %d", IsMediaOnLine());
    if (!m_control.SendHandshake(CONTROL_MSG_CGI, {WithTerminator(FillUrl(CgiRoad::InChannel, "cmd=getSWFlag"))})) {
        QIV_LOG_INFO("CTarvelProtocolIdLink::GetSWFlag SendTimeOut failed");
        return;
    }
    const std::string reply = AwaitProbeAnswer();
    if (reply.find("<flag>") == std::string::npos)
        QIV_LOG_INFO("CTarvelProtocolIdLink::GetSWFlag result data can not get <flag>");
    m_bIsEncrypt = AnnouncesEncryption(reply);
}

bool CTarvelProtocolIdLink::GetInitInfo()
{
    if (GetRoad() == CgiRoad::Http)
        return CTarvelProtocol::GetInitInfo();

    const tagUsrInfo info = m_tNetParam.Get();
    const std::string probe = "cmd=getDevName&usrName=" + URL_Encode(info.usr) + "&pwd=" + URL_Encode(info.pwd);
    if (!m_control.Send(CONTROL_MSG_CGI, {WithTerminator(FillUrl(CgiRoad::InChannel, probe))}))
        return false;

    const int result = ProbeResult(AwaitProbeAnswer());
    if (result == 0)
        return CTarvelProtocol::GetInitInfo();
    OnLoginAnswer({CGIResultParse(result), 0, 0});
    return true;
}

// The next CGI answer, or the empty text when none comes in time.
std::string CTarvelProtocolIdLink::AwaitProbeAnswer()
{
    const Qiv::Deadline deadline = Qiv::After(kProbeLimit);
    do {
        const auto frame = m_control.Receive(deadline);
        if (!frame)
            break;
        if (frame->command == CONTROL_MSG_CGI_RESULT)
            return std::string(FindCgiResult(frame->payload));
        onParseMsg(*frame);
    } while (Qiv::Clock::now() < deadline);
    return {};
}

bool CTarvelProtocolIdLink::MediaEncrypt()
{
    return ReUseCtrlEncrypt() || CTarvelProtocol::MediaEncrypt();
}

// The two channels of a P2P session share one key.
bool CTarvelProtocolIdLink::ReUseCtrlEncrypt()
{
    if (m_media.Socket()->GetConnectType() == kConnectTypeTcp)
        return false;
    m_media.UseKeyOf(m_control);
    return true;
}

int CTarvelProtocolIdLink::GetInfo4APP(_INFO_4_APP_* info)
{
    if (!IsMediaOnLine())
        return QIVCMDRET_SEND_FAILED;

    QIV_LOG_INFO("CTarvelProtocolIdLink->GetInfo4APP begin");
    CTarvelProtocol::GetInfo4APP(info);
    info->connectKind = b_IsP2pconnectType ? kConnectKindIdLink : 0;
    QIV_LOG_INFO("Call GetP2PMode");
    if (p2pMode mode{}; GetCtrlSock()->GetP2PMode(&mode) == 0) {
        info->p2pMode = mode.mode;
        info->natType = mode.natType;
    }
    TakeErrorCodes({GetCtrlSock()->GetConnectionErrorCode(), kConnectionErrorCodes}, *info);
    QIV_LOG_INFO("CTarvelProtocolIdLink->GetInfo4APP end");
    return QIVCMDRET_OK;
}

int CTarvelProtocolIdLink::GetP2PMode(p2pMode* mode)
{
    if (GetRoad() == CgiRoad::Http || !IsMediaOnLine())
        return CTarvelProtocol::GetP2PMode(mode);
    return GetCtrlSock()->GetP2PMode(mode);
}

} // namespace QivSdk::Protocol
