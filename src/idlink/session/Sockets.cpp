#include "idlink/session/Sockets.h"

#include "base/Socket.h"
#include "idlink/idlink.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Qiv::IdLink {
namespace {

using Interest = CSockTaskManager::Interest;

constexpr size_t kMaxUdpSockets = 940;
constexpr size_t kMaxTcpConnections = 32;
constexpr int kUdpBufferSize = 1024000;
// Bounds the time for which one socket holds the lock.
constexpr int kDatagramsPerTurn = 64;
constexpr size_t kStreamBytesPerTurn = 64 * 1024;

bool SetOption(const CFd& fd, int level, int name, int value)
{
    return ::setsockopt(fd.Get(), level, name, &value, sizeof value) == 0;
}

Address LocalAddressOf(const CFd& fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    return Address::From(address);
}

bool IsTransient(int error)
{
    return error == EAGAIN || error == EINTR;
}

} // namespace

uint32_t LocalIpTowards(Address server)
{
    const CFd fd = Net::OpenSocket(SOCK_DGRAM);
    return Net::StartConnect(fd.Get(), server.ToSockaddr()) == 0 ? LocalAddressOf(fd).ip : 0;
}

bool Link::Send(Bytes packet) const
{
    return socket && socket->Send(std::move(packet), peer);
}

CUdpSocket::CUdpSocket(Network& network) : m_network(network) {}

CUdpSocket::~CUdpSocket()
{
    if (m_fd) {
        m_network.manager.Unwatch(m_fd.Get(), Interest::Read);
        --m_network.udpSockets;
    }
}

int CUdpSocket::Open(uint16_t port, Use use)
{
    CFd fd = Net::OpenSocket(SOCK_DGRAM);
    if (!fd || m_network.udpSockets >= kMaxUdpSockets)
        return IDLINK_ERR_SOCKET_OPEN;
    if (use != Use::Plain && !Net::Enable(fd.Get(), SOL_SOCKET, use == Use::Broadcasting ? SO_BROADCAST : SO_REUSEPORT))
        return IDLINK_ERR_SOCKET_OPTION;
    SetOption(fd, SOL_SOCKET, SO_RCVBUF, kUdpBufferSize);
    SetOption(fd, SOL_SOCKET, SO_SNDBUF, kUdpBufferSize);

    if (!Net::Bind(fd.Get(), Net::MakeAddress(INADDR_ANY, port)))
        return IDLINK_ERR_SOCKET_BIND;
    m_port = LocalAddressOf(fd).port;
    if (m_port == 0)
        return IDLINK_ERR_SOCKET_OPTION;

    m_network.manager.Watch(fd.Get(), Interest::Read, [this] { Receive(); });
    m_fd = std::move(fd);
    ++m_network.udpSockets;
    return IDLINK_OK;
}

void CUdpSocket::SetTimeToLive(int hops)
{
    SetOption(m_fd, IPPROTO_IP, IP_TTL, hops);
}

bool CUdpSocket::Send(Bytes packet, Address to)
{
    Scramble(packet, m_network.scrambler);
    const sockaddr_in address = to.ToSockaddr();
    return ::sendto(m_fd.Get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) > 0;
}

void CUdpSocket::Receive()
{
    const auto self = shared_from_this();
    // One byte over, so that a datagram that is too long does not pass for a full one.
    std::array<uint8_t, kHeaderSize + kMaxPayload + 1> buffer;
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        sockaddr_in address{};
        socklen_t addressSize = sizeof address;
        const ssize_t size = ::recvfrom(m_fd.Get(), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&address), &addressSize);
        if (size < 0)
            return;
        const Address sender = Address::From(address);
        const auto packet = DecodeDatagram(std::span(buffer).first(static_cast<size_t>(size)), m_network.scrambler,
                                           [&] { return m_network.findKeys(sender); });
        if (packet)
            m_network.onPacket({*packet, {self, sender}, false});
    }
}

std::shared_ptr<CTcpSocket> CTcpSocket::Connect(Network& network, Address server, Use use, OnConnected onConnected)
{
    auto socket = std::make_shared<CTcpSocket>(network, server);
    CFd fd = Net::OpenSocket(SOCK_STREAM);
    const int error = Net::StartConnect(fd.Get(), server.ToSockaddr());
    if (error == 0 || error == EINPROGRESS) {
        SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        socket->m_fd = std::move(fd);
        network.manager.Watch(socket->m_fd.Get(), Interest::Write,
                              [self = socket.get(), use, onConnected] { self->CompleteConnect(use, onConnected); });
    }
    return socket;
}

void CTcpSocket::CompleteConnect(Use use, const OnConnected& onConnected)
{
    const auto self = shared_from_this();
    m_network.manager.Unwatch(m_fd.Get(), Interest::Write);
    if (Net::PendingError(m_fd.Get()) != 0 || (use == Use::Packets && m_network.tcpConnections >= kMaxTcpConnections))
        return Close();
    if (use == Use::Packets) {
        m_network.manager.Watch(m_fd.Get(), Interest::Read, [this] { Receive(); });
        ++m_network.tcpConnections;
        m_counted = true;
    }
    m_connected = true;
    if (onConnected)
        onConnected(*this);
}

Address CTcpSocket::LocalAddress() const
{
    return LocalAddressOf(m_fd);
}

void CTcpSocket::Close()
{
    m_network.manager.Unwatch(m_fd.Get(), Interest::Read);
    m_network.manager.Unwatch(m_fd.Get(), Interest::Write);
    if (std::exchange(m_counted, false))
        --m_network.tcpConnections;
    m_connected = false;
    m_fd.Reset();
}

bool CTcpSocket::Send(Bytes packet, Address)
{
    if (!m_connected || !m_rest.empty())
        return false;
    Scramble(packet, m_network.scrambler);
    const ssize_t sent = ::send(m_fd.Get(), packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent <= 0)
        return false;
    if (static_cast<size_t>(sent) < packet.size()) {
        m_rest = std::move(packet);
        m_rest.erase(m_rest.begin(), m_rest.begin() + sent);
        m_network.manager.Watch(m_fd.Get(), Interest::Write, [this] { SendRest(); });
    }
    return true;
}

void CTcpSocket::SendRest()
{
    const ssize_t sent = ::send(m_fd.Get(), m_rest.data(), m_rest.size(), MSG_NOSIGNAL);
    if (sent > 0)
        m_rest.erase(m_rest.begin(), m_rest.begin() + sent);
    else if (!IsTransient(errno))
        Close();
    if (m_rest.empty())
        m_network.manager.Unwatch(m_fd.Get(), Interest::Write);
}

void CTcpSocket::Receive()
{
    const Link link = ToServer();
    std::array<uint8_t, kStreamBytesPerTurn> buffer;
    const ssize_t size = ::recv(m_fd.Get(), buffer.data(), buffer.size(), 0);
    if (size <= 0) {
        if (size == 0 || !IsTransient(errno))
            Close();
        return;
    }
    m_received += static_cast<size_t>(size);
    m_stream.Append(std::span(buffer).first(static_cast<size_t>(size)));
    const KeyFinder keys = [this] { return m_network.findKeys(m_server); };
    while (const auto packet = m_stream.Next(m_network.scrambler, keys))
        m_network.onPacket({*packet, link, true});
}

} // namespace Qiv::IdLink
