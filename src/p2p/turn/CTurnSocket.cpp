#include "p2p/turn/CTurnSocket.h"

#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

constexpr auto kConnectTimeout = 15s;
constexpr size_t kReadSize = 32 * 1024;

// Packets beyond this are dropped whole, as they would be over UDP.
constexpr size_t kMaxUnsent = 256 * 1024;

} // namespace

CTurnSocket::CTurnSocket(CEventLoop& loop, const CAddress& server, const TurnAccount& account,
                         std::optional<CallIdentity> call, TurnEvents events)
    : m_bTcp(account.useTcp), m_call(std::move(call)), m_socket(loop), m_openTimer(loop, [this] { Open(); }),
      m_connectTimer(loop,
                     [this] {
                         P2P_LOG("turn_sock", "timer_cb TIMER_CONNECT_TIMEOUT");
                         m_session.End(P2P_ERESOLVE);
                     }),
      m_session(
          loop, server, account, [this](const CAddress&, ByteView packet) { Send(packet); },
          WithTheSocket(std::move(events)))
{
    m_openTimer.Arm(0s);
}

TurnEvents CTurnSocket::WithTheSocket(TurnEvents events)
{
    events.onReady = [onReady = std::move(events.onReady)] {
        P2P_LOG("turn_on_state", "turn_on_state begin");
        onReady();
    };
    events.onEnd = [this, onEnd = std::move(events.onEnd)](int status) {
        P2P_LOG("turn_on_state", "turn_on_state begin");
        m_connectTimer.Cancel();
        m_socket.Close();
        onEnd(status);
    };
    // A socket of its own, over UDP too, as the alternate may be of the other address family.
    events.onRedirected = [this] { m_openTimer.Arm(0s); };
    return events;
}

void CTurnSocket::Open()
{
    m_connectTimer.Cancel();
    m_socket.Close();
    m_input.clear();
    m_output.Clear();
    const CAddress& server = m_session.Server();
    P2P_TRACE("turn_sock", "Connecting to %s", server.Text().c_str());
    if (m_bTcp) {
        if (m_socket.Connect(server) != P2P_SUCCESS)
            return m_session.End(P2P_ERESOLVE);
        m_connectTimer.Arm(kConnectTimeout);
        P2P_LOG("turn_sock", "pj_timer_heap_schedule_w_grp_lock TIMER_CONNECT_TIMEOUT");
        return m_socket.WhenWritable([this] { OnConnected(); });
    }

    const auto onDatagram = std::bind_front(&CTurnSession::OnPacket, &m_session);
    if (!IsRoutable(server) || m_socket.OpenUdp(CAddress::Any(server.Family()), onDatagram) != P2P_SUCCESS)
        return m_session.End(P2P_ERESOLVE);
    Allocate();
}

void CTurnSocket::OnConnected()
{
    m_connectTimer.Cancel();
    if (m_socket.ConnectStatus() != P2P_SUCCESS) {
        P2P_LOG("turn_sock", "TCP connect() error");
        return m_session.End(P2P_ERESOLVE);
    }
    m_socket.WhenReadable([this] { ReadStream(); });
    Allocate();
}

void CTurnSocket::Allocate()
{
    if (const int status = m_session.Allocate(m_call); status != P2P_SUCCESS)
        m_session.End(status);
}

void CTurnSocket::Send(ByteView packet)
{
    if (!m_bTcp)
        return m_socket.SendTo(m_session.Server(), packet);
    if (m_output.Size() <= kMaxUnsent)
        m_output.Write(packet, std::bind_front(&CTurnSocket::WriteSome, this));
}

size_t CTurnSocket::WriteSome(ByteView bytes)
{
    // After a failure the reading side sees the end and reports it.
    const size_t written = m_socket.Write(bytes).value_or(bytes.size());
    if (written < bytes.size())
        m_socket.WhenWritable([this] { m_output.Flush(std::bind_front(&CTurnSocket::WriteSome, this)); });
    return written;
}

void CTurnSocket::ReadStream()
{
    std::array<uint8_t, kReadSize> buffer;
    const auto count = m_socket.Read(buffer);
    if (!count)
        return m_session.End(P2P_EEOF);
    m_input.insert(m_input.end(), buffer.begin(), buffer.begin() + *count);

    // After a redirect the rest comes from a server that the session has left.
    const CAddress server = m_session.Server();
    ByteView rest = m_input;
    for (size_t size = 0; (size = TurnPacketSize(rest)) != 0 && size <= rest.size() && m_session.Server() == server;
         rest = rest.subspan(size))
        m_session.OnPacket(server, rest.first(size));
    m_input.erase(m_input.begin(), m_input.end() - static_cast<ptrdiff_t>(rest.size()));
    m_socket.WhenReadable([this] { ReadStream(); });
}

} // namespace Qiv::P2p
