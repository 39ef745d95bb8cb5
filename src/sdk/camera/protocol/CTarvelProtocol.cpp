// The session's life, and its control connection.
#include "sdk/camera/protocol/CTarvelProtocol.h"

#include "base/CByteReader.h"
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "sdk/camera/protocol/Payloads.h"
#include "sdk/camera/protocol/Timing.h"
#include "sdk/camera/protocol/Wire.h"

#include <random>
#include <utility>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

int LoginFrameResult(uint32_t word)
{
    switch (word) {
    case kAccepted:
        return QIVCMDRET_OK;
    case kWrongCredentials:
        return QIVCMDRET_DEV_REFUSED_2;
    case kTooManyUsers:
        return QIVCMDRET_DEV_REFUSED_3;
    default:
        return QIVCMDRET_DEV_REFUSED_11;
    }
}

// The camera on the LAN: by its ID, or without one by its address. Of several at one address, the port tells which.
std::optional<QIVDISCOVERY_NODE> FindOnLan(const tagUsrInfo& info)
{
    std::optional<QIVDISCOVERY_NODE> found;
    for (const QIVDISCOVERY_NODE& node : CDevSearch::GetInstance()->GetNodes()) {
        const bool matches = info.mac[0] ? Qiv::EqualsNoCase(node.mac, info.mac) : AddressText(node) == info.ip;
        if (matches && (!found || node.webPort == info.ipWebPort))
            found = node;
    }
    return found;
}

void SetAddress(tagUsrInfo& info, std::string_view host, uint16_t webPort, uint16_t mediaPort)
{
    Qiv::CopyText(info.url, host);
    info.webPort = webPort;
    info.mediaPort = mediaPort;
}

} // namespace

CTarvelProtocol::CTarvelProtocol(CSharedUsrInfo& usrInfo, std::shared_ptr<I_Sock> control,
                                 std::shared_ptr<I_Sock> media)
    : m_tNetParam(usrInfo), m_control(control), m_media(media), m_ctrlSock(std::move(control)),
      m_mediaSock(std::move(media))
{}

CTarvelProtocol::~CTarvelProtocol()
{
    StopThreads();
}

void CTarvelProtocol::StartWork()
{
    StopWork();

    std::lock_guard lock(m_workMutex);
    m_ctrlThread.Stop();
    for (const auto& socket : {m_ctrlSock, m_mediaSock, m_control.Socket(), m_media.Socket()})
        socket->ResetUserQuit();
    std::random_device entropy;
    m_groupId = std::uniform_int_distribution<int>(1)(entropy);
    m_attempts = 0;
    m_bAnswered = false;
    if (!m_ctrlThread.Start("camera-control", [this](const std::stop_token& stop) { threadCtrlWork(stop); }))
        OnNotify({kControlChannel, kClearAll});
}

void CTarvelProtocol::StopWork()
{
    StopThreads();
}

void CTarvelProtocol::StopThreads()
{
    std::lock_guard lock(m_workMutex);
    m_ctrlThread.Stop();
}

int CTarvelProtocol::GetInfo4APP(_INFO_4_APP_* info)
{
    *info = {
        .p2pMode = -1, .natType = -1, .connectBegin = -1, .connectDone = -1, .localAddrType = -1, .remoteAddrType = -1};
    return QIVCMDRET_OK;
}

int CTarvelProtocol::GetP2PMode(p2pMode* /*mode*/)
{
    return m_bMediaOnLine ? -1 : QIVCMDRET_SEND_FAILED;
}

void CTarvelProtocol::threadCtrlWork(const std::stop_token& stop)
{
    if (!ConnectControl(stop))
        return;
    m_bAnswered = true;
    OnNotify({kControlChannel, kNewConnection});

    GetSWFlag(stop);
    if (!m_bIsEncrypt)
        m_control.StayClear();
    if (!m_bIsEncrypt || m_control.ExchangeKey(Qiv::kNever)) {
        CThread media;
        if (media.Start("camera-media", [this](const std::stop_token& mediaStop) { threadMeidaWork(mediaStop); }) &&
            GetInitInfo())
            ServeControl();
    }

    m_control.Close();
    OnSessionEnd(stop.stop_requested());
}

bool CTarvelProtocol::ConnectControl(const std::stop_token& stop)
{
    do {
        CheckLanState(stop);
        ++m_attempts;
        const int result = Connect(m_control, stop);
        if (result == _SOCKET_OK || result == _SOCKET_USERQUIT)
            return result == _SOCKET_OK;
    } while (Qiv::PauseUntil(stop, Qiv::After(kConnectRetryPause)));
    return false;
}

int CTarvelProtocol::Connect(CFrameChannel& channel, const std::stop_token& stop)
{
    const tagUsrInfo info = m_tNetParam.Get();
    if (!info.url[0])
        return _SOCKET_IPERROR;
    const uint16_t port = info.mediaPort != 0 ? info.mediaPort : info.webPort;
    const int result = channel.Connect(info.url, port, stop);
    if (result != _SOCKET_OK)
        QIV_LOG_ERROR("Connecting to %s:%d failed! ret=%d", info.url, port, result);
    return result;
}

void CTarvelProtocol::CheckLanState(const std::stop_token& /*stop*/)
{
    const auto node = FindOnLan(m_tNetParam.Get());
    m_tNetParam.Update([&](tagUsrInfo& info) {
        // A camera that has both is tried at its address and under its name in turn.
        const bool useDdns = info.ddns[0] && (!info.ip[0] || m_attempts % 2 == 1);
        if (node)
            SetAddress(info, AddressText(*node), node->webPort, node->mediaPort);
        else if (useDdns)
            SetAddress(info, info.ddns, info.ddnsWebPort ? info.ddnsWebPort : info.ipWebPort, info.ddnsMediaPort);
        else
            SetAddress(info, info.ip, info.ipWebPort, info.ipMediaPort);
    });
}

Qiv::Bytes CTarvelProtocol::Credentials() const
{
    const tagUsrInfo info = m_tNetParam.Get();
    return Qiv::CByteWriter().Text(info.usr, kCredentialSize).Text(info.pwd, kCredentialSize).Take();
}

bool CTarvelProtocol::GetInitInfo()
{
    return m_control.Send(CONTROL_MSG_LOGIN, {Credentials(), Qiv::BytesOf(GroupId()), Qiv::BytesOf(uint32_t{0})});
}

// Until the login is answered, only its own time-out bounds the wait.
void CTarvelProtocol::ServeControl()
{
    Qiv::Deadline nextHeartbeat = Qiv::kNever;
    Qiv::Deadline giveUp = Qiv::kNever;
    while (!m_control.IsAborted()) {
        if (const auto frame = m_control.Receive(std::min(nextHeartbeat, giveUp))) {
            if (frame->command == CONTROL_MSG_INIT_INFO && nextHeartbeat == Qiv::kNever)
                nextHeartbeat = Qiv::After(kHeartbeatPeriod);
            if (nextHeartbeat != Qiv::kNever)
                giveUp = Qiv::After(kSilenceLimit);
            onParseMsg(*frame);
        } else if (Qiv::Clock::now() >= giveUp) {
            QIV_LOG_ERROR("The camera has fallen silent");
            return;
        }

        if (Qiv::Clock::now() >= nextHeartbeat) {
            nextHeartbeat = Qiv::After(kHeartbeatPeriod);
            m_control.Send(CONTROL_MSG_HEARTBEAT, {Qiv::BytesOf(GroupId())});
        }
    }
}

void CTarvelProtocol::onParseMsg(const Frame& frame)
{
    switch (frame.command) {
    case CONTROL_MSG_INIT_INFO:
        if (m_state.Store(frame.command, frame.payload))
            OnLoginAnswer({LoginFrameResult(Qiv::CByteReader(frame.payload).U32Le()), m_state.UsrRight(), 1});
        break;
    // Before the login is reported these two can only answer a probe, and would be counted as the login's reply.
    case CONTROL_MSG_CGI_RESULT:
        if (TakesCommands())
            OnNotify(
                {kControlChannel, kCgiRequest.name, CONTROL_MSG_CGI, true, Qiv::AsBytes(FindCgiResult(frame.payload))});
        break;
    case CONTROL_MSG_SNAP_PICTURE:
        if (TakesCommands()) {
            const MediaAnswer status{ParseSnapPic(frame.payload)};
            OnNotify({kControlChannel, kSnapRequest.name, frame.command, false, Qiv::BytesOf(status)});
        }
        break;
    default:
        if (m_state.Store(frame.command, frame.payload))
            OnStateChange(frame.command);
    }
}

CTarvelProtocol::Phase CTarvelProtocol::GetPhase() const
{
    std::lock_guard lock(m_loginMutex);
    return m_phase;
}

void CTarvelProtocol::OnLoginAnswer(const tagLoginRst& answer)
{
    std::lock_guard lock(m_loginMutex);
    m_loginAnswer = answer;
    ReportLoginIfDue();
}

// Returns whether the session is logged in.
bool CTarvelProtocol::SetMediaReady(bool isReady)
{
    std::lock_guard lock(m_loginMutex);
    m_bMediaOnLine = m_bMediaReady = isReady;
    ReportLoginIfDue();
    return m_phase == Phase::LoggedIn;
}

// With m_loginMutex held, so that no command's reply can overtake the login's.
void CTarvelProtocol::ReportLoginIfDue()
{
    if (m_phase != Phase::Connecting || !m_loginAnswer)
        return;
    const bool accepted = m_loginAnswer->rst == QIVCMDRET_OK;
    if (accepted && !m_bMediaReady)
        return;
    m_phase = accepted ? Phase::LoggedIn : Phase::Refused;
    OnNotify({kControlChannel, kLoginRequest.name, CONTROL_MSG_INIT_INFO, accepted, Qiv::BytesOf(*m_loginAnswer)});
}

void CTarvelProtocol::OnSessionEnd(bool wasStopped)
{
    std::unique_lock lock(m_loginMutex);
    const bool wasRefused = std::exchange(m_phase, Phase::Connecting) == Phase::Refused;
    m_loginAnswer.reset();
    m_bMediaOnLine = m_bMediaReady = false;
    lock.unlock();

    // A camera that hangs up after a refusal has lost nothing, and may still be asked for its reason over HTTP.
    if (wasStopped || (wasRefused && GetRoad() == CgiRoad::Http))
        return;
    OnNotify({kControlChannel, kClearAll});
    OnNotify({kMediaChannel, kClearAll});
    if (!wasRefused)
        OnStateChange(PROTOCOL_RECONNECT);
}

} // namespace QivSdk::Protocol
