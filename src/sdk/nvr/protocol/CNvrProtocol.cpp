// The session's life, the control thread, and the making and losing of connections.
#include "sdk/nvr/protocol/CNvrProtocol.h"

#include "base/CQivLog.h"

namespace QivSdk::Protocol {
namespace {

using NVR::Role;

constexpr Ticks kCyclePause{10};
constexpr Ticks kRetryPause{2};
constexpr Ticks kRoadCheckPause{5};
constexpr Ticks kHeartbeatPeriod{300};
constexpr int64_t kConnectTicks = 3000;
constexpr size_t kCommandBufferSize = 204800;
constexpr size_t kMediaBufferSize = 1 << 20;

void LogBanner(const char* text)
{
    QIV_LOG_INFO("=============================[NVR/Station]%s=================================", text);
}

unsigned IdOf(const CThread& thread)
{
    // Hashed because pthread_t is an integer on some platforms and a pointer on others. The result
    // only tells threads apart in the log.
    return static_cast<unsigned>(std::hash<pthread_t>()(thread.GetThreadId()));
}

void LogConnecting(const tagSockDelegate& socket, const char* host, int port)
{
    if (socket.role == Role::Control) {
        QIV_LOG_INFO("m_ctrlSkManager.Connect url = %s, port = %d", host, port);
    } else if (socket.role == Role::Cgi) {
        QIV_LOG_INFO("m_pICGISock Connect m_tNetParam.url =%s, m_tNetParam.webPort = %d", host, port);
    } else if (socket.role == Role::Live) {
        QIV_LOG_INFO("~~~~~~~~~~~~~~~~~~~ Live Thread Break!!!! i:%d", socket.channel);
        QIV_LOG_INFO("LiveSkManager connect url=%s port=%d", host, port);
    } else if (socket.role == Role::Playback) {
        QIV_LOG_INFO("~~~~~~~~~~~~~~~~~~~ Playback Thread Break!!!!");
        QIV_LOG_INFO("openPBThread 004 m_playbackSkManager.Connect %d %d", socket.sock->GetFd(), port);
    }
}

void LogConnectResult(Role role, int result)
{
    if (role == Role::Control)
        QIV_LOG_INFO("m_ctrlSkManager.Connect out rest=%d", result);
    else if (role == Role::Cgi)
        QIV_LOG_INFO("m_pICGISock Connect out");
    else if (role == Role::Live)
        QIV_LOG_INFO("LiveSkManager connect result=%d", result);
}

void LogSocketEvent(const tagSockDelegate& socket, int event)
{
    if (socket.role == Role::Playback)
        QIV_LOG_INFO("onParseEMsg: m_pIPlaybackSock");
    else if (socket.role == Role::Download)
        QIV_LOG_INFO("onParseEMsg: m_pIDownloadSock");
    else if (socket.role == Role::Live)
        QIV_LOG_INFO("onParseEMsg: m_pILiveSock type=%d", event);
    else
        QIV_LOG_INFO("onParseEMsg: %s type=%d", socket.role == Role::Cgi ? "m_pICGISock" : "m_pICtrlSock", event);

    if (event == _SOCKET_SERVERCLOSED)
        QIV_LOG_INFO("_SOCKET_SERVERCLOSED == type~~~~~~~~~~");
    if (event == _SOCKET_SERVERCLOSED && socket.role == Role::Live)
        QIV_LOG_INFO("Server close socket, find livesocket index=%d", socket.channel);
    if (event == _SOCKET_IPERROR || event == _SOCKET_TIMEOUT)
        QIV_LOG_ERROR("_SOCKET_IPERROR or _SOCKET_TIMEOUT --type:%d", event);
}

} // namespace

CNvrProtocol::CNvrProtocol(CSharedUsrInfo& usr, NvrNotify notify, void* user)
    : m_usr(usr), m_notify(notify), m_notifyUser(user)
{
    // Built in place: a LiveChannel holds a mutex and atomics and can't be moved. The deque never
    // moves its elements when it grows at the end, which a vector would do.
    for (int channel = 0; channel < kNvrChannels; ++channel)
        m_live.emplace_back(m_liveSkManager, channel);
    ChooseConnectOrder();
}

CNvrProtocol::~CNvrProtocol()
{
    // The threads must be joined before the members they use are destroyed. An override of
    // StopWork is out of reach here, so a derived class has to stop its own work in its own
    // destructor.
    CNvrProtocol::StopWork();
}

void CNvrProtocol::StartWork()
{
    // The mutex is recursive because StopWork, called below, locks it again on the same thread.
    std::lock_guard work(m_workMutex);
    LogBanner("StartWork");
    StopWork();

    // StopWork has just set this flag and told the receivers to quit. Both must be undone before
    // the threads start, or the new session would find itself already told to end.
    m_quit.Clear();
    for (CTCPSkManager* receiver : {&m_ctrlSkManager, &m_liveSkManager, &m_playbackSkManager})
        receiver->ResetUserQuit();
    m_ctrlThread.Start("nvr-control", [this](const std::stop_token& stop) { ControlWork(stop); });
    m_liveThread.Start("nvr-live", [this](const std::stop_token& stop) { LiveWork(stop); });
    const bool started =
        m_playbackThread.Start("nvr-playback", [this](const std::stop_token& stop) { PlaybackWork(stop); });
    {
        // Downloads run on the playback thread's receiver, so whether they are taken depends on
        // that thread having started.
        std::lock_guard lock(m_downloadMutex);
        m_bTakesDownloads = started;
    }
    QIV_LOG_INFO("Thread id ctrl=%08x live=%08x playback=%08x", IdOf(m_ctrlThread), IdOf(m_liveThread),
                 IdOf(m_playbackThread));
    LogBanner("StartWork complete");
}

void CNvrProtocol::StopWork()
{
    std::lock_guard work(m_workMutex);
    LogBanner("StopWork");
    // All three threads are told to stop, and their receivers and sends are woken, before the
    // first Join. They can then wind down side by side, and no Join waits for a thread that was
    // not told.
    for (CThread* thread : {&m_ctrlThread, &m_liveThread, &m_playbackThread})
        thread->RequestStop();
    for (CTCPSkManager* receiver : {&m_ctrlSkManager, &m_liveSkManager, &m_playbackSkManager})
        receiver->UserQuit();
    m_quit.Set();

    m_ctrlThread.Join();
    LogBanner("StopWork step1");
    m_liveThread.Join();
    // Only after the Join, since the live thread could otherwise connect these sockets again. The
    // same holds for the playback thread and the sockets closed further down.
    for (LiveChannel& live : m_live)
        Disconnect(live.socket);
    LogBanner("StopWork step2");
    m_playbackThread.Join();
    LogBanner("StopWork step3");
    AbandonDownload();
    for (tagSockDelegate* socket : {&m_ctrl, &m_cgi, &m_playback, &m_download})
        Disconnect(*socket);
    LogBanner("StopWork complete");
}

// Each round covers one control connection for its whole life. When it is lost, or when
// CheckLanState found no target, the next round follows after kCyclePause, until a stop is
// requested.
void CNvrProtocol::ControlWork(const std::stop_token& stop)
{
    do {
        QIV_LOG_INFO("Ctrl thread......");
        m_heartExtension = Ticks::zero();
        if (CheckLanState(stop, false) != 0)
            RunControlCycle(stop);
    } while (Qiv::PauseUntil(stop, Qiv::After(kCyclePause)));
    QIV_LOG_ERROR(" m_ctrlSkManager PeekMsg: WMMSG_QUIT");
}

// One control connection, from its making to its loss.
void CNvrProtocol::RunControlCycle(const std::stop_token& stop)
{
    m_ctrl.state = SOCKETCNTST_CONNECTING;
    Reconnect(m_ctrl);
    // Silence is counted from here, so that the quiet time before this connection doesn't end it
    // at once.
    m_tHeartTime = Qiv::Clock::now();
    Qiv::Deadline nextHeartbeat = Qiv::After(kHeartbeatPeriod);

    // WatchControl does the work that is due and says when there will be more; OnRecv receives
    // until then. An empty result ends the cycle.
    while (const auto due = WatchControl(nextHeartbeat)) {
        const int result = m_ctrlSkManager.OnRecv(*this, *due);
        if (result == _SOCKET_USERQUIT || stop.stop_requested()) {
            QIV_LOG_ERROR("ctrl thread onrecv error [%d], return", result);
            break;
        }
    }
    Disconnect(m_ctrl);
    // The CGI connection depends on the control login and goes down with it. Clearing the flags
    // keeps their promise to speak of the present connection only.
    Disconnect(m_cgi);
    ResetSomeApiSyncFlag();
}

// Does what is due on the control and CGI connections. Returns when more will be, or nothing when the cycle is over.
std::optional<Qiv::Deadline> CNvrProtocol::WatchControl(Qiv::Deadline& nextHeartbeat)
{
    if (m_ctrl.IsRefusedForGood())
        return Qiv::kNever;

    Qiv::Deadline due = Qiv::kNever;
    if (m_ctrl.state == SOCKETCNTST_LOGINED) {
        if (Qiv::Clock::now() >= nextHeartbeat) {
            nextHeartbeat = Qiv::After(kHeartbeatPeriod);
            // Only a heartbeat that could not be sent ends the cycle here. One that went out
            // unanswered is left to the silence limit below.
            if (Heart() == QIVCMDRET_NOT_SENT) {
                QIV_LOG_INFO("Heart timeout");
                return std::nullopt;
            }
        }
        due = std::min(nextHeartbeat, KeepConnected(m_cgi));
    }
    if (m_ctrl.state == SOCKETCNTST_NONE) {
        QIV_LOG_INFO("Ctrl thread return!!!!");
        return std::nullopt;
    }

    const Ticks extension = m_heartExtension;
    // With the last frame at tick 5000 and no extension, the cycle ends at 7000; an extension of
    // 1000 moves that to 8000.
    const Qiv::Deadline silentUntil = m_tHeartTime.load() + kSilenceLimit + extension;
    if (Qiv::Clock::now() >= silentUntil) {
        QIV_LOG_INFO("CTick::GetTickCount() - m_tHeartTime > 2000 [%d]", static_cast<int>(extension.count()));
        OnDownloadLost(); // It has been silent too.
        return std::nullopt;
    }
    return std::min(due, silentUntil);
}

// Connects a socket that is wanted and down, and gives up a handshake that hangs. Returns when to call again.
Qiv::Deadline CNvrProtocol::KeepConnected(tagSockDelegate& socket)
{
    if (socket.IsInHandshake() && Qiv::Clock::now() >= socket.handshakeLimit) {
        onParseEMsg(socket.sock.get(), _SOCKET_TIMEOUT);
        // A deadline of now brings the caller back at once, to act on the state that the timeout
        // has left.
        return Qiv::Clock::now();
    }
    if (socket.state == SOCKETCNTST_NONE && Qiv::Clock::now() >= socket.nextAttempt) {
        if ((socket.role == Role::Live || socket.role == Role::Playback) && !IsRoadReady()) {
            if (socket.role == Role::Playback)
                QIV_LOG_ERROR("~~~~~~~~~~~~~~~~~~~threadPlaybackWork m_eCurrentConnectType:%d",
                              getCurrentConnectType());
            socket.nextAttempt = Qiv::After(kRoadCheckPause);
        } else {
            socket.state = SOCKETCNTST_CONNECTING;
            Reconnect(socket);
        }
    }
    // Read again because a failed Reconnect goes through onParseEMsg and may have put the state
    // back to SOCKETCNTST_NONE. Its nextAttempt is set by then, so the retry waits kRetryPause and
    // doesn't spin.
    if (socket.state == SOCKETCNTST_NONE)
        return socket.nextAttempt;
    return socket.IsInHandshake() ? socket.handshakeLimit : Qiv::kNever;
}

// Makes a new connection for a socket in SOCKETCNTST_CONNECTING. onParseEMsg goes on from there.
void CNvrProtocol::Reconnect(tagSockDelegate& socket)
{
    const bool onWebPort = socket.role == Role::Control || socket.role == Role::Cgi;
    // The receiver must forget the socket before it is closed, as the system may give the same
    // descriptor number to the next one opened.
    socket.receiver.DelTCPHandle(socket.sock.get());
    socket.sock->CloseSocket();
    {
        // Closing has ended any send in progress. It must leave before the new connection is there.
        std::lock_guard lock(socket.sendLock);
        socket.key = {};
        socket.sock->CreateSocket();
    }
    socket.sock->SetOption(QIV_TRUE);
    socket.receiver.AddTCPHandle(socket.sock.get(), onWebPort ? kCommandBufferSize : kMediaBufferSize);

    Target target = GetTarget();
    const uint16_t port = onWebPort ? target.webPort : target.mediaPort;
    LogConnecting(socket, target.host.c_str(), port);
    const int result = socket.receiver.Connect(*this, target.host, port, kConnectTicks);
    LogConnectResult(socket.role, result);
    // Both times are set before the result is looked at, since a failure below already needs the
    // pause before the next attempt. The handshake's limit counts from the return of Connect.
    socket.nextAttempt = Qiv::After(kRetryPause);
    socket.handshakeLimit = Qiv::After(kSilenceLimit);

    if (result != _SOCKET_OK) {
        socket.receiver.DelTCPHandle(socket.sock.get());
        // A failed connect takes the same path as a later loss, so the state is handled in one
        // place. On the control socket an address error or timeout thus drops the other
        // connections too.
        onParseEMsg(socket.sock.get(), result);
    } else if (socket.role == Role::Control) {
        SetTarget(target); // The other connections go to the address that the name gave for this one.
    }
}

void CNvrProtocol::Disconnect(tagSockDelegate& socket)
{
    // The state changes first, so that a request which checks it finds the connection gone before
    // the socket is closed.
    socket.state = SOCKETCNTST_NONE;
    socket.receiver.DelTCPHandle(socket.sock.get());
    socket.sock->CloseSocket();
}

void CNvrProtocol::onParseEMsg(I_Sock* sock, int event)
{
    tagSockDelegate& socket = GetSockDelegate(sock);
    LogSocketEvent(socket, event);
    if (event == _SOCKET_OK) {
        if (socket.Advance(SOCKETCNTST_CONNECTED)) {
            SendMagic(socket);
            // RsaKey is called in the log's argument, so this line also carries the handshake on
            // and can't be removed as mere logging. It has to follow SendMagic.
            QIV_LOG_INFO("Send RsaKey  rst:%d", RsaKey(socket));
        }
        return;
    }
    // Only these two events on the control socket pull down the CGI, playback and live
    // connections. If the recorder merely closes the control connection, the others are left as
    // they are here.
    if (socket.role == Role::Control && (event == _SOCKET_IPERROR || event == _SOCKET_TIMEOUT)) {
        QIV_LOG_ERROR("_SOCKET_IPERROR or _SOCKET_TIMEOUT it is ctrl socket, set all socket state none!!");
        SetSocketNone();
    }
    OnConnectionLost(socket);
}

void CNvrProtocol::OnConnectionLost(tagSockDelegate& socket)
{
    if (socket.role == Role::Playback)
        OnPlaybackLost();
    else if (socket.role == Role::Download)
        OnDownloadLost();
    else if (!socket.IsRefusedForGood())
        socket.state = SOCKETCNTST_NONE;
    socket.sock->CloseSocket();
}

// The download connection is left alone: it does not depend on the login once it runs.
void CNvrProtocol::SetSocketNone()
{
    for (tagSockDelegate* socket : {&m_ctrl, &m_cgi, &m_playback})
        socket->Drop();
    for (LiveChannel& live : m_live)
        live.socket.Drop();
}

// A direct connection has no road to wait for, so both are ready at once. A derived class whose
// road takes time to come up overrides this.
int CNvrProtocol::GetRdtState(RDT_STATE* control, RDT_STATE* media)
{
    *control = *media = RDT_STATE_READY;
    return 0;
}

bool CNvrProtocol::IsRoadReady()
{
    RDT_STATE control = RDT_STATE_IDLE;
    RDT_STATE media = RDT_STATE_IDLE;
    GetRdtState(&control, &media);
    // Only a P2P road can hold back the live and playback sockets. The lower of the two states
    // decides, so both control and media must have got as far as RDT_STATE_READY.
    return m_eCurrentConnectType != kNvrByP2p || std::min(control, media) >= RDT_STATE_READY;
}

void CNvrProtocol::ResetSomeApiSyncFlag()
{
    // Only the flags are cleared. The kept records stay, so their getters go on returning what the
    // recorder said last.
    m_bHasInitInfo = false;
    m_bHasAbility = false;
}

bool CNvrProtocol::WaitUntil(const std::stop_token& stop, Qiv::Deadline deadline, const std::function<bool()>& ready)
{
    // All that `ready` may look at is atomic, so no lock has to be shared with the writers.
    std::mutex own;
    std::unique_lock lock(own);
    return m_changed.Wait(lock, stop, deadline, ready);
}

int CNvrProtocol::OnNotify(uint8_t key, int kind, QIV_BOOL isEvent, Qiv::ByteView data)
{
    // The listener is called only when its user pointer is set as well; otherwise the result is 0.
    return m_notify && m_notifyUser ? m_notify(key, kind, isEvent, data, m_notifyUser) : 0;
}

} // namespace QivSdk::Protocol
