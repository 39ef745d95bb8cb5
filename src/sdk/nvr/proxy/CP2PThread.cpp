#include "sdk/nvr/proxy/CP2PThread.h"

#include "base/CQivLog.h"
#include "base/CTick.h"
#include "sdk/net/I_Sock.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace QivSdk {
namespace {

constexpr Ticks kHeartbeatPeriod{300};
constexpr Ticks kSilenceLimit{3000};
constexpr Ticks kDeliveryLimit{305}; // without any progress
constexpr Ticks kRetryPause{1};

bool IsControlRole(int role)
{
    return role == 0 || (role >= 4 && role <= PROXY_HEART_TYPE);
}

bool WouldBlock()
{
    return errno == EAGAIN || errno == EINTR;
}

} // namespace

struct CP2PThread::LogTexts {
    const char* clientQuit;
    const char* clientEnded;
    const char* sendFailed; // takes the result
    const char* rdtQuit;
    const char* rdtEnded;
    const char* recvFailed;   // may take the result
    const char* closedByPeer; // takes the channel and the descriptor
};

const CP2PThread::LogTexts CP2PThread::kCtrlTexts{
    "RecvFromCtrlClientWork m_userQuit!",
    "RecvFromCtrlClientWork close2.\n",
    "Ctrl SendToRDT data error ret = %d",
    "onParseData failed: _SOCKET_USERQUIT!!",
    "thread RecvFromCtrlRDTWork quit2!",
    "RecvfromRDT socket error, Thread RecvFromRDTWork will quit! ",
    "Ctrl recv P2P_SOCKCLOSE, ch = %d, sendSock = %d",
};

const CP2PThread::LogTexts CP2PThread::kMediaTexts{
    "RecvFromMediaClientWork m_userQuit!",
    "RecvFromMediaClientWork close2.\n",
    "MediaRDT SendToRDT error err = %d, goto Quit!",
    "RecvFromMediaRDTWork m_userQuit!",
    "thred RecvFromMediaRDTWork quit2!",
    "RecvFromMediaRDTWork RecvfromRDT err, ret = %d",
    "mediaRDt recv P2P_SOCKCLOSE, ch = %d, sendSock = %d",
};

CP2PThread::~CP2PThread()
{
    QIV_LOG_ERROR("~CP2PThread");
    threadDeinit();
}

void CP2PThread::setP2PThreadcb(ErrorCallback callback, void* user)
{
    m_callback = callback;
    m_callbackUser = user;
}

int CP2PThread::threadInit(proxyRDTInfo client, RDTTYPE kind)
{
    m_uid = client.uid;
    m_session = client.session;
    addRdtInfo(client);
    if (kind & RDTTYPE_CTRL)
        Start(m_ctrl, client.ctrlRdt);
    if (kind & RDTTYPE_MEDIA)
        Start(m_media, client.mediaRdt);
    return 0;
}

void CP2PThread::Start(Lane& lane, int rdt)
{
    lane.rdt = rdt;
    if (!lane.fromClients.Start("nvr-relay-up", [this, &lane](const std::stop_token&) { RecvFromClientWork(lane); }) ||
        !lane.fromRdt.Start("nvr-relay-down", [this, &lane](const std::stop_token&) { RecvFromRDTWork(lane); }))
        ReportFailure(lane);
}

int CP2PThread::addRdtInfo(proxyRDTInfo client)
{
    Lane& lane = IsControlRole(client.role) ? m_ctrl : m_media;
    lane.clients.addSocket(std::move(client));
    lane.clientAdded.Set();
    return 0;
}

void CP2PThread::DelScketByRdtAndUID(RDTTYPE kind, const std::string& uid)
{
    for (Lane* lane : {&m_ctrl, &m_media}) {
        if (lane->kind == kind)
            lane->clients.deleteAllSocketByUId(uid);
    }
}

int CP2PThread::userQuit()
{
    m_ctrl.quit.request_stop();
    m_media.quit.request_stop();
    return 0;
}

void CP2PThread::threadDeinit()
{
    userQuit();
    for (const auto& [thread, name] : {std::pair{&m_ctrl.fromClients, "Client"},
                                       {&m_ctrl.fromRdt, "RDT"},
                                       {&m_media.fromRdt, "MediaRDT"},
                                       {&m_media.fromClients, "MediaClient"}}) {
        if (thread->IsThreadRun())
            QIV_LOG_INFO("RecvFrom%sThread stop.\n", name);
        thread->Join();
    }
}

// Also ends the channel's other thread.
void CP2PThread::ReportFailure(Lane& lane)
{
    if (lane.quit.request_stop() && m_callback)
        m_callback(lane.kind, m_callbackUser);
}

void CP2PThread::RecvFromClientWork(Lane& lane)
{
    Qiv::Bytes buffer(RelayFrame::kMaxSize);
    std::vector<pollfd> watched;
    Qiv::Deadline nextHeartbeat{};
    for (bool working = true; working;) {
        lane.clientAdded.Clear();
        const std::vector<rdtSock> clients = lane.clients.getAllRdtSock();
        watched.clear();
        for (const rdtSock& client : clients)
            watched.push_back({client.Fd(), POLLIN, 0});
        watched.push_back({lane.clientAdded.Fd(), POLLIN, 0});
        if (Qiv::Poll(watched, lane.quit.get_token()) != Qiv::PollResult::Ready)
            break;

        for (size_t i = 0; working && i < clients.size(); ++i)
            working = watched[i].revents == 0 || RelayFromClient(lane, clients[i], buffer);
        // Heartbeats ride on the clients' traffic, of which the control connection has some every few seconds.
        if (working && lane.kind == RDTTYPE_CTRL && watched.back().revents == 0 && Qiv::Clock::now() >= nextHeartbeat) {
            nextHeartbeat = Qiv::After(kHeartbeatPeriod);
            working = SendHeartbeat(lane);
        }
    }
    if (lane.quit.stop_requested())
        QIV_LOG_ERROR("%s", lane.log.clientQuit);
    ReportFailure(lane);
    QIV_LOG_INFO("%s", lane.log.clientEnded);
}

// False when the channel has failed.
bool CP2PThread::RelayFromClient(Lane& lane, const rdtSock& client, std::span<uint8_t> buffer)
{
    const auto chunk = buffer.subspan(RelayFrame::kHeaderSize);
    const ssize_t count = ::recv(client.Fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (count <= 0) {
        if (count == 0 || !WouldBlock())
            lane.clients.deleteSocket(client.Fd());
        return true;
    }

    std::ranges::copy(packBuffer(count, 0, client.role, client.channel), buffer.begin());
    const int result = SendToRDT(lane, buffer.first(RelayFrame::kHeaderSize + count));
    if (result < 0)
        QIV_LOG_ERROR(lane.log.sendFailed, result);
    return result > 0;
}

// Waits out a full queue, since a stream must not lose its middle. 0 only after a quit.
int CP2PThread::SendToRDT(Lane& lane, Qiv::ByteView frame)
{
    for (;;) {
        const int result = m_session->Send(lane.rdt, frame);
        if (result == 0 && lane.kind == RDTTYPE_MEDIA)
            QIV_LOG_INFO("SendToMediaRDT ret= 0");
        if (result != 0 || !Qiv::PauseUntil(lane.quit.get_token(), Qiv::After(kRetryPause)))
            return result;
    }
}

bool CP2PThread::SendHeartbeat(Lane& lane)
{
    const int result = lane.clients.getCtrlRDTInfo(m_uid) ? m_session->Send(lane.rdt, packHeart(0)) : 0;
    if (result < 0)
        QIV_LOG_ERROR("Ctrl SendToRDT PooxyHeart error ret = %d", result);
    return result >= 0;
}

void CP2PThread::RecvFromRDTWork(Lane& lane)
{
    const std::stop_token quit = lane.quit.get_token();
    const auto silenceLimit = [&] { return lane.kind == RDTTYPE_CTRL ? Qiv::After(kSilenceLimit) : Qiv::kNever; };
    CRelayAssembler assembler;
    Qiv::Deadline silentUntil = silenceLimit();
    for (bool working = true; working;) {
        const int count = m_session->Recv(lane.rdt, assembler.Room(), silentUntil, quit);
        if (quit.stop_requested()) {
            working = false;
        } else if (count < 0) {
            QIV_LOG_ERROR(lane.log.recvFailed, count);
            working = false;
        } else if (count > 0) {
            assembler.Commit(count);
            for (auto frame = assembler.Next(); working && frame; frame = assembler.Next())
                working = Deliver(lane, *frame);
            silentUntil = silenceLimit();
        } else if (Qiv::Clock::now() >= silentUntil) {
            QIV_LOG_ERROR("heart timeout,will quit!");
            working = false;
        } else {
            // A channel whose peer has stopped sending for good gives nothing without waiting.
            Qiv::PauseUntil(quit, Qiv::After(kRetryPause));
        }
    }
    if (lane.quit.stop_requested())
        QIV_LOG_ERROR("%s", lane.log.rdtQuit);
    ReportFailure(lane);
    QIV_LOG_INFO("%s", lane.log.rdtEnded);
}

// False when the frame ends the channel.
bool CP2PThread::Deliver(Lane& lane, const RelayFrame& frame)
{
    const auto client = lane.clients.getClientSock(m_uid, frame.type, frame.channel);
    if (!client) {
        if (lane.kind == RDTTYPE_MEDIA)
            QIV_LOG_ERROR("getClientSockfd sendSock = %d", 0);
        return true;
    }
    if (frame.event == P2P_SOCKCLOSE) {
        QIV_LOG_ERROR(lane.log.closedByPeer, frame.channel, client->Fd());
        if (lane.kind == RDTTYPE_CTRL)
            return false;
        lane.clients.deleteSocket(client->Fd());
        return true;
    }

    // A client that has missed part of its stream must know.
    if (const int result = SendToClient(client->Fd(), frame.payload, lane.quit.get_token()); result != _SOCKET_OK) {
        QIV_LOG_ERROR("P2PThread SOCKET_%s!", result == _SOCKET_TIMEOUT    ? "TIMEOUT"
                                              : result == _SOCKET_USERQUIT ? "USERQUIT"
                                                                           : "ERROR");
        lane.clients.deleteSocket(client->Fd());
    }
    return true;
}

int CP2PThread::SendToClient(int fd, Qiv::ByteView data, const std::stop_token& quit)
{
    while (!data.empty()) {
        const ssize_t count = ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            data = data.subspan(count);
            continue;
        }
        const auto waited =
            WouldBlock() ? Qiv::WaitWritable(fd, quit, Qiv::After(kDeliveryLimit)) : Qiv::PollResult::Failed;
        if (waited == Qiv::PollResult::Stopped) {
            QIV_LOG_INFO("CP2PSock socket:%d quit.\n", fd);
            return _SOCKET_USERQUIT;
        }
        if (waited == Qiv::PollResult::Timeout) {
            QIV_LOG_INFO("CP2PSock socket:%d timeout.\n", fd);
            return _SOCKET_TIMEOUT;
        }
        if (waited == Qiv::PollResult::Failed) {
            QIV_LOG_ERROR("CP2PSock socket:%d error.\n", fd);
            return _SOCKET_ERROR;
        }
    }
    return _SOCKET_OK;
}

} // namespace QivSdk
