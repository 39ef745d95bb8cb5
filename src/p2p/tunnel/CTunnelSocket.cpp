#include "p2p/tunnel/CTunnelSocket.h"

#include "p2p/io/Log.h"
#include "p2p/stream/CStreamEndpoint.h"

#include <cerrno>

namespace Qiv::P2p {
namespace {

// The caller's side and the service's.
constexpr const char* kSender = "p2p_tcp_s_p";
constexpr const char* kServiceSender = "p2p_tcp_c_s";

const char* SenderOf(bool isForService)
{
    return isForService ? kServiceSender : kSender;
}

// How long a closing socket waits for a reader that takes nothing, and, once its local end has ended, for the peer to
// send anything, its end above all.
constexpr auto kCloseWait = 5s;
constexpr auto kPeerEndWait = 30s;
constexpr int kReadsPerTurn = 4;

// What may wait here for a local end before the peer is asked to pause this connection, and what lets it go on again.
// The stream is not held up by one slow reader: its other connections go on.
constexpr size_t kPauseAbove = 64 * 1024;
constexpr size_t kResumeBelow = kPauseAbove / 2;

} // namespace

CTunnelSocket::CTunnelSocket(CEventLoop& loop, TunnelKey key, Events events)
    : m_loop(loop), m_key(key), m_events(std::move(events)), m_socket(loop), m_giveUpTimer(loop, [this] { GiveUp(); })
{}

CTunnelSocket::~CTunnelSocket()
{
    if (m_state != State::Finished) {
        LogDestroy(false);
        LogDestroy(true);
    }
    if (m_bForService)
        P2P_LOG(kServiceSender, "p2p_tcp_sock_on_destroy %p destroyed", static_cast<const void*>(this));
    else
        P2P_LOG(kSender, "p2p_tcp_sock_proxy_on_destroy %p destroyed", static_cast<const void*>(this));
}

void CTunnelSocket::StartForClient(CFd client, uint16_t remotePort)
{
    const bool isAdopted = m_socket.Adopt(std::move(client)) == P2P_SUCCESS;
    if (isAdopted) {
        P2P_LOG(kSender, "create_p2p_tcp_sock_proxy  %p %d", static_cast<void*>(this), m_key.socket);
        P2P_LOG(kSender, "send_tcp_connect_cmd %p %d", static_cast<void*>(this), m_key.socket);
    }
    if (!isAdopted || m_events.send(TunnelCommand::Connect, CByteWriter().U16Be(remotePort).View()) > 0) {
        P2P_LOG(kSender, "create_p2p_tcp_sock_proxy failed");
        Finish();
    }
}

void CTunnelSocket::StartForService(const std::string& host, uint16_t port)
{
    m_bForService = true;
    P2P_LOG(kServiceSender, "start tcp connection, %s %d", host.c_str(), port);
    m_resolver.emplace(m_loop, host, port, AF_INET, [this](const std::vector<CAddress>& addresses) {
        if (m_state != State::Connecting)
            return;
        if (addresses.empty() || m_socket.Connect(addresses.front()) != P2P_SUCCESS)
            return Refuse();
        m_socket.WhenWritable([this] { OnServiceConnected(); });
    });
}

void CTunnelSocket::OnServiceConnected()
{
    const int status = m_socket.ConnectStatus();
    P2P_LOG(kServiceSender, "on_proxy_connect_complete %p %d, status=%d", static_cast<void*>(this), m_key.socket,
            status);
    if (status != P2P_SUCCESS || m_events.send(TunnelCommand::Connected, {}) > 0)
        return Refuse();
    m_events.onServiceConnected(LocalPort());
    OnConnected();
}

void CTunnelSocket::OnConnected()
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Open;
    Flush();
    Read();
}

void CTunnelSocket::Resume()
{
    const bool wasPaused = std::exchange(m_bPaused, false);
    if (wasPaused && m_bForService)
        P2P_TRACE(kServiceSender, "tcp_connect_proxy_pause_send false P2P_TCP_PAUSE_COMPLETED,%p %d",
                  static_cast<void*>(this), m_key.socket);
    else if (m_bForService)
        P2P_TRACE(kServiceSender, "tcp_connect_proxy_pause_send false,%p %d", static_cast<void*>(this), m_key.socket);
    if (wasPaused)
        m_socket.WhenReadable([this] { Read(); });
}

// Until the peer has said that it reached the service, whatever it sends under this key belongs to an earlier
// connection of the same key, and is not this one's.
void CTunnelSocket::OnPeerPause()
{
    if (!IsStale())
        m_bPeerPaused = true;
}

void CTunnelSocket::OnPeerResume()
{
    if (std::exchange(m_bPeerPaused, false) && !m_bPaused)
        m_socket.WhenReadable([this] { Read(); });
}

// A socket that wakes reads once even when the stream is full, so a busy neighbour cannot starve it.
void CTunnelSocket::Read()
{
    std::array<uint8_t, kMaxTunnelPayload> buffer;
    for (int i = 0; i < kReadsPerTurn; ++i) {
        if (m_state != State::Open || m_bPeerPaused || m_bLocalEnded)
            return;
        errno = 0;
        const auto count = m_socket.Read(std::span(buffer).first(m_events.readSize()));
        if (!count) {
            void* const self = this;
            if (m_bForService)
                P2P_LOG(kServiceSender, "on_tcp_proxy_read  close %p %d", self, m_key.socket);
            else
                P2P_LOG(kSender, "on_tcp_proxy_read  close %p %d %d", self, m_key.socket, errno);
            // After an error, or a write that found the local end gone, nobody is left to read what the peer holds.
            if (errno != 0 || m_bWriteFailed)
                return Abort();
            if (!m_bForService)
                P2P_LOG(kSender, "send_empty_tcp_cmd %p %d %d", self, m_key.socket, 2);
            m_events.send(TunnelCommand::Close, {});
            m_bLocalEnded = true;
            // An end of stream may be a half-close, after which the local end still waits for the answer. A peer that
            // does not keep half-closed connections has ended this one with the close.
            if (!m_events.peerHalfCloses())
                return Finish();
            return Settle();
        }
        if (*count == 0)
            break;
        const int result = m_events.send(TunnelCommand::Data, ByteView(buffer).first(*count));
        m_bPaused = result == CStreamEndpoint::kPause;
        if (m_bPaused && m_bForService)
            P2P_TRACE(kServiceSender, "tcp_connect_proxy_pause_send true,%p %d", static_cast<void*>(this),
                      m_key.socket);
        if (result != P2P_SUCCESS)
            return m_bPaused ? void() : Abort();
    }
    m_socket.WhenReadable([this] { Read(); });
}

void CTunnelSocket::OnData(ByteView bytes)
{
    void* const self = this;
    const int size = static_cast<int>(bytes.size());
    if (m_bForService)
        P2P_TRACE(kServiceSender, "on_recved_p2p_data %p id=%d, len=%d", self, m_key.socket, size);
    else
        P2P_TRACE(kSender, "on_recved_p2p_data %p %d %d", self, m_key.socket, size);
    if (IsStale() || m_bPeerEnded)
        return m_events.onWritten(bytes.size());
    AwaitThePeersEnd();

    const bool isQueued = !m_output.Empty();
    m_output.Write(bytes, [this](ByteView some) { return m_state == State::Open ? WriteSome(some) : 0; });
    if (isQueued) {
        if (m_bForService)
            P2P_TRACE(kServiceSender, "on_recved_p2p_data cache");
    } else if (const int sent = size - static_cast<int>(m_output.Size()); sent == size) {
        P2P_TRACE(SenderOf(m_bForService), "on_recved_p2p_data sent %d", sent);
    } else {
        P2P_LOG_AT(m_bForService ? kTrace : kInfo, SenderOf(m_bForService), "on_recved_p2p_data cache %d sent %d", size,
                   sent);
    }
    PaceThePeer();
    if (m_bWriteFailed && m_bLocalEnded)
        Abort();
}

// When the local end has gone, its bytes are dropped. Reading goes on, to pass on what it wrote and then the end.
size_t CTunnelSocket::WriteSome(ByteView bytes)
{
    const auto result = m_socket.Write(bytes);
    if (!result) {
        P2P_LOG(SenderOf(m_bForService), "TCP send() error, %p %d, sent=%d", static_cast<void*>(this), m_key.socket,
                -errno);
        m_bWriteFailed = true;
    }
    const size_t written = result.value_or(bytes.size());
    if (written < bytes.size())
        m_socket.WhenWritable([this] { Flush(); });
    m_events.onWritten(written);
    return written;
}

void CTunnelSocket::Flush()
{
    m_output.Flush(std::bind_front(&CTunnelSocket::WriteSome, this));
    if (m_bWriteFailed && m_bLocalEnded)
        Abort();
    else if (m_bPeerEnded)
        Settle();
    else
        PaceThePeer();
}

void CTunnelSocket::PaceThePeer()
{
    if (m_bPeerEnded || m_state == State::Finished)
        return;
    if (!m_bPausedPeer && m_output.Size() > kPauseAbove) {
        m_bPausedPeer = true;
        P2P_TRACE(SenderOf(m_bForService), "tunnel socket %p holds %zu bytes, pause the peer", static_cast<void*>(this),
                  m_output.Size());
        m_events.send(TunnelCommand::Pause, {});
    } else if (m_bPausedPeer && m_output.Size() < kResumeBelow) {
        m_bPausedPeer = false;
        P2P_TRACE(SenderOf(m_bForService), "tunnel socket %p holds %zu bytes, resume the peer",
                  static_cast<void*>(this), m_output.Size());
        m_events.send(TunnelCommand::Resume, {});
    }
}

void CTunnelSocket::OnClose(bool bAborted)
{
    if (m_bForService)
        P2P_LOG(kServiceSender, "on_recved_destroy_connection %p %d", static_cast<void*>(this), m_key.socket);
    else
        P2P_LOG(kSender, "p2p_tcp_listen_proxy on_recved_destroy_connection %p %d", static_cast<void*>(this),
                m_key.socket);
    if (bAborted && IsStale())
        return;
    if (bAborted && m_state != State::Finished) {
        P2P_LOG(SenderOf(m_bForService), "tunnel socket %p %d aborted by the peer, %zu queued bytes dropped",
                static_cast<void*>(this), m_key.socket, m_output.Size());
        m_socket.Reset();
        Finish();
    } else if (m_state == State::Connecting) {
        Finish();
    } else if (m_state == State::Open) {
        m_bPeerEnded = true;
        Settle();
    }
}

// Once the peer has ended, the local end gets what is queued for it and then an end of its own; the connection is
// over when both directions are. A peer that does not keep half-closed connections has ended both.
void CTunnelSocket::Settle()
{
    if (!m_bPeerEnded)
        return AwaitThePeersEnd();
    if (!m_output.Empty())
        return m_giveUpTimer.Restart(kCloseWait);
    if (m_bLocalEnded || !m_events.peerHalfCloses())
        return Finish();
    m_giveUpTimer.Cancel();
    m_socket.ShutdownWrite();
}

void CTunnelSocket::AwaitThePeersEnd()
{
    if (m_bLocalEnded && !m_bPeerEnded)
        m_giveUpTimer.Restart(kPeerEndWait);
}

// The peer is told, so that it does not wait for this end either.
void CTunnelSocket::GiveUp()
{
    if (!m_bPeerEnded && (!m_output.Empty() || m_bPausedPeer))
        return AwaitThePeersEnd(); // the peer is silent because the local end is slow
    P2P_LOG(SenderOf(m_bForService), "tunnel socket %p %d gives up, %zu queued bytes dropped", static_cast<void*>(this),
            m_key.socket, m_output.Size());
    m_socket.Reset();
    Abort();
}

void CTunnelSocket::Abort()
{
    if (m_state != State::Finished) {
        if (!m_bForService)
            P2P_LOG(kSender, "send_empty_tcp_cmd %p %d %d", static_cast<void*>(this), m_key.socket, 2);
        m_events.send(TunnelCommand::Close, ByteView(&kCloseAborted, 1));
    }
    Finish();
}

// Nothing can be queued for a connection that never opened, so the peer's client gets a plain end.
void CTunnelSocket::Refuse()
{
    m_events.send(TunnelCommand::Close, {});
    Finish();
}

void CTunnelSocket::Finish()
{
    LogDestroy(false);
    m_state = State::Finished;
    m_socket.Close();
    m_giveUpTimer.Cancel();
    m_events.onWritten(m_output.Size());
    m_output.Clear();
    m_events.onFinished();
    LogDestroy(true);
}

void CTunnelSocket::LogDestroy(bool isEnd) const
{
    const void* const self = this;
    if (!m_bForService && !isEnd)
        P2P_LOG(kSender, "p2p_tcp_sock_destroy  %p %d", self, m_key.socket);
    else if (m_bForService && !isEnd)
        P2P_LOG(kServiceSender, "p2p_tcp_connect_sock_destroy  %p %d", self, m_key.socket);
    else if (m_bForService)
        P2P_LOG(kServiceSender, "p2p_tcp_connect_sock_destroy  %p %d end", self, m_key.socket);
}

} // namespace Qiv::P2p
