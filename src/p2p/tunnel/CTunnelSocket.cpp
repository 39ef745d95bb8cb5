#include "p2p/tunnel/CTunnelSocket.h"

#include "p2p/io/Log.h"
#include "p2p/stream/CStreamEndpoint.h"

#include <cerrno>

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "p2p_tcp_s_p";

// How long a closing socket waits for a reader that takes nothing.
constexpr auto kCloseWait = 5s;
constexpr int kReadsPerTurn = 4;

// What may wait here for a local end before the peer is asked to pause this connection, and what lets it go on again.
// The stream is not held up by one slow reader: its other connections go on.
constexpr size_t kPauseAbove = 64 * 1024;
constexpr size_t kResumeBelow = kPauseAbove / 2;

} // namespace

CTunnelSocket::CTunnelSocket(CEventLoop& loop, Events events)
    : m_loop(loop), m_events(std::move(events)), m_socket(loop), m_drainTimer(loop, [this] { Finish(); })
{}

void CTunnelSocket::StartForClient(CFd client, uint16_t remotePort)
{
    if (m_socket.Adopt(std::move(client)) != P2P_SUCCESS ||
        m_events.send(TunnelCommand::Connect, CByteWriter().U16Be(remotePort).View()) > 0) {
        P2P_LOG(kSender, "create_p2p_tcp_sock_proxy failed");
        Finish();
    }
}

void CTunnelSocket::StartForService(const std::string& host, uint16_t port)
{
    P2P_LOG("p2p_tcp_c_s", "start tcp connection, %s %d", host.c_str(), port);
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
    P2P_LOG("p2p_tcp_c_s", "on_proxy_connect_complete %p, status=%d", static_cast<void*>(this), status);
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
    if (std::exchange(m_bPaused, false))
        m_socket.WhenReadable([this] { Read(); });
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
        if (m_state != State::Open || m_bPeerPaused)
            return;
        const auto count = m_socket.Read(buffer);
        if (!count) {
            P2P_LOG(kSender, "on_tcp_proxy_read  close %p", static_cast<void*>(this));
            m_events.send(TunnelCommand::Close, {});
            return Drain();
        }
        if (*count == 0)
            break;
        const int result = m_events.send(TunnelCommand::Data, ByteView(buffer).first(*count));
        m_bPaused = result == CStreamEndpoint::kPause;
        if (result != P2P_SUCCESS)
            return m_bPaused ? void() : Abort();
    }
    m_socket.WhenReadable([this] { Read(); });
}

void CTunnelSocket::OnData(ByteView bytes)
{
    if (m_state == State::Draining)
        return m_events.onWritten(bytes.size());
    m_output.Write(bytes, [this](ByteView some) { return m_state == State::Open ? WriteSome(some) : 0; });
    PaceThePeer();
}

// When the local end has gone, its bytes are dropped. Reading goes on, to pass on what it wrote and then the end.
size_t CTunnelSocket::WriteSome(ByteView bytes)
{
    const auto result = m_socket.Write(bytes);
    if (!result)
        P2P_LOG(kSender, "TCP send() error, %p %d, sent=%d", static_cast<void*>(this), errno, -1);
    const size_t written = result.value_or(bytes.size());
    if (written < bytes.size())
        m_socket.WhenWritable([this] { Flush(); });
    m_events.onWritten(written);
    return written;
}

void CTunnelSocket::Flush()
{
    m_output.Flush(std::bind_front(&CTunnelSocket::WriteSome, this));
    if (m_state == State::Draining)
        Drain();
    else
        PaceThePeer();
}

void CTunnelSocket::PaceThePeer()
{
    if (m_state == State::Draining || m_state == State::Finished)
        return;
    if (!m_bPausedPeer && m_output.Size() > kPauseAbove) {
        m_bPausedPeer = true;
        P2P_TRACE(kSender, "tunnel socket %p holds %zu bytes, pause the peer", static_cast<void*>(this),
                  m_output.Size());
        m_events.send(TunnelCommand::Pause, {});
    } else if (m_bPausedPeer && m_output.Size() < kResumeBelow) {
        m_bPausedPeer = false;
        P2P_TRACE(kSender, "tunnel socket %p holds %zu bytes, resume the peer", static_cast<void*>(this),
                  m_output.Size());
        m_events.send(TunnelCommand::Resume, {});
    }
}

void CTunnelSocket::OnClose(bool bAborted)
{
    P2P_LOG(kSender, "on_recved_destroy_connection %p", static_cast<void*>(this));
    if (bAborted && m_state != State::Finished) {
        P2P_LOG(kSender, "tunnel socket %p aborted by the peer, %zu queued bytes dropped", static_cast<void*>(this),
                m_output.Size());
        m_socket.Reset();
        Finish();
    } else if (m_state == State::Connecting)
        Finish();
    else if (m_state == State::Open)
        Drain();
}

void CTunnelSocket::Drain()
{
    m_state = State::Draining;
    if (m_output.Empty())
        Finish();
    else
        m_drainTimer.Restart(kCloseWait);
}

void CTunnelSocket::Abort()
{
    if (m_state != State::Draining)
        m_events.send(TunnelCommand::Close, ByteView(&kCloseAborted, 1));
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
    P2P_LOG(kSender, "p2p_tcp_sock_destroy  %p", static_cast<void*>(this));
    m_state = State::Finished;
    m_socket.Close();
    m_drainTimer.Cancel();
    m_events.onWritten(m_output.Size());
    m_output.Clear();
    m_events.onFinished();
}

} // namespace Qiv::P2p
