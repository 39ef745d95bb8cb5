#include "p2p/tunnel/CTunnel.h"

#include "base/CByteReader.h"
#include "base/Text.h"
#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

// Above this the stream is left unread, so that its window closes. A peer that pauses each connection whose local end
// is slow keeps well below it; this bounds what one that does not can make us hold.
constexpr size_t kMaxBacklog = 1024 * 1024;
constexpr size_t kReadSize = 32808;

// A listener that cannot accept, for lack of descriptors, stays readable.
constexpr auto kAcceptRetryDelay = 100ms;

// The accepting side's connections to its service, and the caller's listeners.
constexpr const char* kServiceSender = "p2p_tcp_c_p";
constexpr const char* kListenerSender = "p2p_tcp_l_p";

} // namespace

CTunnel::CTunnel(CEventLoop& loop, std::optional<std::string> service, Events events)
    : m_loop(loop), m_service(std::move(service)), m_events(std::move(events)),
      m_stream(loop, {.send = m_events.send,
                      .onReadable = [this] { ReadStream(); },
                      .onWritable = [this] { OnResume(); },
                      .onEnd = m_events.onClosed}),
      m_parser(std::bind_front(&CTunnel::OnMessage, this)), m_readTimer(loop, [this] { ReadStream(); }),
      m_sweepTimer(loop, [this] { m_finished.clear(); })
{
    if (m_service)
        P2P_LOG(kServiceSender, "init_p2p_tcp_connect_proxy %p", static_cast<void*>(this));
    else
        m_bToldThePeer = Send({{}, TunnelCommand::Resume}) <= 0;
}

CTunnel::~CTunnel()
{
    if (m_service)
        P2P_LOG(kServiceSender, "uninit_p2p_tcp_connect_proxy %p", static_cast<void*>(this));
    m_finished.clear();
    m_sockets.clear();
    for (const auto& [port, listener] : m_listeners)
        P2P_LOG(kListenerSender, "destroy_p2p_tcp_listen_proxy  %p %d", static_cast<void*>(listener.get()), port);
    m_listeners.clear();
    if (m_service)
        P2P_LOG(kServiceSender, "uninit_p2p_tcp_connect_proxy %p end", static_cast<void*>(this));
}

CTunnel::Listener::~Listener()
{
    P2P_LOG(kListenerSender, "p2p_tcp_listen_proxy_on_destroy %p destroyed", static_cast<void*>(this));
}

int CTunnel::Send(const TunnelMessage& message)
{
    m_outgoing.Clear();
    WriteTunnelMessage(m_outgoing, message);
    return m_stream.Send(m_outgoing.View());
}

size_t CTunnel::PieceSize(size_t room)
{
    return std::clamp(room, kMaxSegmentData, kTunnelHeaderSize + kMaxTunnelPayload) - kTunnelHeaderSize;
}

void CTunnel::OnResume()
{
    for (const auto& [key, socket] : m_sockets)
        socket->Resume();
    m_events.onResume();
}

void CTunnel::ReadStream()
{
    std::array<uint8_t, kReadSize> buffer;
    while (m_backlog < kMaxBacklog) {
        const size_t count = m_stream.Read(buffer);
        if (count == 0)
            return;
        P2P_TRACE("p2p_conn", "on_p2p_conn_recved_data %d", static_cast<int>(count));
        if (!m_parser.Feed(ByteView(buffer).first(count)))
            return m_events.onClosed();
    }
}

void CTunnel::Release(size_t bytes)
{
    if (m_backlog >= kMaxBacklog && m_backlog - bytes < kMaxBacklog)
        m_readTimer.Arm(0s);
    m_backlog -= bytes;
}

void CTunnel::OnMessage(const TunnelMessage& message)
{
    if (message.command == TunnelCommand::UserData) {
        m_backlog += message.payload.size();
        return m_events.onUserData(message.payload);
    }

    if (message.command == TunnelCommand::Pause || message.command == TunnelCommand::Resume)
        OnPeerHalfCloses();

    const auto found = m_sockets.find(message.key);
    if (found == m_sockets.end()) {
        if (message.command == TunnelCommand::Connect && m_service)
            OpenService(message);
    } else if (message.command == TunnelCommand::Connect && m_service) {
        // The key still names a connection here, which goes on; the caller's new client is turned away.
        P2P_LOG(kServiceSender, "connect for socket %d, which is still in use, refused", message.key.socket);
        Send({message.key, TunnelCommand::Close});
    } else if (message.command == TunnelCommand::Data) {
        m_backlog += message.payload.size();
        found->second->OnData(message.payload);
    } else if (message.command == TunnelCommand::Close) {
        const bool bAborted = message.payload.size() == 1 && message.payload[0] == kCloseAborted;
        found->second->OnClose(bAborted);
    } else if (message.command == TunnelCommand::Pause) {
        found->second->OnPeerPause();
    } else if (message.command == TunnelCommand::Resume) {
        found->second->OnPeerResume();
    } else if (message.command == TunnelCommand::Connected && !m_service) {
        P2P_LOG(kListenerSender, "p2p_tcp_listen_proxy on_remote_connected %p %d",
                static_cast<void*>(found->second.get()), message.key.socket);
        found->second->OnConnected();
    }
}

void CTunnel::OnPeerHalfCloses()
{
    m_bPeerHalfCloses = true;
    if (!std::exchange(m_bToldThePeer, true))
        Send({{}, TunnelCommand::Resume});
}

void CTunnel::OpenService(const TunnelMessage& message)
{
    CByteReader reader(message.payload);
    std::optional<uint16_t> port = reader.U16Be();
    const size_t colon = m_service->find(':');
    if (colon != std::string::npos)
        port = ParseNumber<uint16_t>(m_service->substr(colon + 1));

    if (reader.Ok() && port)
        AddSocket(message.key).StartForService(m_service->substr(0, colon), *port);
    else
        Send({message.key, TunnelCommand::Close});
}

CTunnelSocket& CTunnel::AddSocket(TunnelKey key)
{
    CTunnelSocket::Events events{
        .send =
            [this, key](TunnelCommand command, ByteView payload) {
                return Send({key, command, payload});
            },
        .readSize = [this] { return PieceSize(m_stream.Room()); },
        .onServiceConnected = m_events.onServiceConnected,
        .onWritten = [this](size_t bytes) { Release(bytes); },
        .peerHalfCloses = [this] { return m_bPeerHalfCloses; },
        .onFinished =
            [this, key] {
                m_finished.push_back(std::move(m_sockets.extract(key).mapped()));
                m_sweepTimer.Arm(0s);
            },
    };
    return *(m_sockets[key] = std::make_unique<CTunnelSocket>(m_loop, key, std::move(events)));
}

int CTunnel::Listen(uint16_t remotePort, uint16_t& localPort)
{
    auto listener = std::make_unique<Listener>(m_loop);
    if (listener->socket.Listen(CAddress::Loopback(remotePort)) != P2P_SUCCESS) {
        if (const int status = listener->socket.Listen(CAddress::Loopback(0)); status != P2P_SUCCESS)
            return status;
    }
    localPort = listener->socket.LocalAddress().Port();
    listener->accept = std::bind_front(&CTunnel::Accept, this, localPort, remotePort);
    listener->socket.WhenReadable(listener->accept);
    P2P_LOG(kListenerSender, "create_p2p_tcp_listen_proxy  %p %d", static_cast<void*>(listener.get()), localPort);
    m_listeners[localPort] = std::move(listener);
    return P2P_SUCCESS;
}

void CTunnel::Accept(uint16_t localPort, uint16_t remotePort)
{
    Listener& listener = *m_listeners.at(localPort);
    CFd client = listener.socket.Accept();
    if (!client && errno != EAGAIN)
        return listener.retryTimer.Arm(kAcceptRetryDelay);
    listener.socket.WhenReadable(listener.accept);

    // With every id in use, the client is turned away.
    if (!client || m_sockets.size() > UINT16_MAX)
        return;
    uint16_t& nextId = m_nextIds[localPort];
    while (m_sockets.contains({localPort, nextId}))
        ++nextId;
    AddSocket({localPort, nextId++}).StartForClient(std::move(client), remotePort);
}

// The peer is told, so that it drops what it holds for them.
void CTunnel::StopListening(uint16_t localPort)
{
    const auto found = m_listeners.find(localPort);
    if (found == m_listeners.end())
        return;
    P2P_LOG(kListenerSender, "destroy_p2p_tcp_listen_proxy  %p %d", static_cast<void*>(found->second.get()), localPort);
    for (auto next = m_sockets.lower_bound({localPort, 0}); next != m_sockets.end() && next->first.proxy == localPort;)
        (next++)->second->Abort();
    m_listeners.erase(found);
}

bool CTunnel::HasLocalPort(uint16_t port) const
{
    return std::ranges::any_of(m_sockets, [port](const auto& entry) { return entry.second->LocalPort() == port; });
}

} // namespace Qiv::P2p
