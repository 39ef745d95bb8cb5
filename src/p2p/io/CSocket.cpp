#include "p2p/io/CSocket.h"

#include "base/Socket.h"
#include "p2p/io/Status.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace Qiv::P2p {
namespace {

constexpr int kListenBacklog = 5;
constexpr size_t kMaxDatagram = 3000;

// The reliable stream may send 128 segments back to back, which is more than the usual default holds.
constexpr int kUdpBufferSize = 1 << 20;

// So that one busy socket does not starve the others and the timers.
constexpr int kDatagramsPerTurn = 64;

CFd NewSocket(const CAddress& address, int type)
{
    return CFd(::socket(address.Family(), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

void SetOption(const CFd& fd, int level, int option, int value)
{
    ::setsockopt(fd.Get(), level, option, &value, sizeof value);
}

// Calls bind or connect.
bool Apply(int (*operation)(int, const sockaddr*, socklen_t), const CFd& fd, const CAddress& address)
{
    sockaddr_storage storage;
    const socklen_t length = address.ToSockaddr(storage);
    return operation(fd.Get(), reinterpret_cast<const sockaddr*>(&storage), length) == 0;
}

std::optional<size_t> Moved(ssize_t result)
{
    if (result > 0)
        return result;
    if (result < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return std::nullopt;
}

} // namespace

int CSocket::Adopt(CFd fd)
{
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1); // A UDP socket refuses this, harmlessly.
    m_fd = CWatchedFd(m_loop, std::move(fd));
    return m_fd ? P2P_SUCCESS : SystemStatus(ENOMEM);
}

int CSocket::OpenUdp(const CAddress& local, DatagramHandler handler)
{
    CFd fd = NewSocket(local, SOCK_DGRAM);
    if (!fd || !Apply(::bind, fd, local))
        return SystemStatus();
    SetOption(fd, SOL_SOCKET, SO_RCVBUF, kUdpBufferSize);
    SetOption(fd, SOL_SOCKET, SO_SNDBUF, kUdpBufferSize);
    const int status = Adopt(std::move(fd));
    m_onDatagram = std::move(handler);
    WhenReadable([this] { ReceiveDatagrams(); });
    return status;
}

void CSocket::ReceiveDatagrams()
{
    std::array<uint8_t, kMaxDatagram> buffer;
    for (int i = 0; i < kDatagramsPerTurn && IsOpen(); ++i) {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        auto* from = reinterpret_cast<sockaddr*>(&storage);
        const ssize_t size = ::recvfrom(m_fd.Get(), buffer.data(), buffer.size(), 0, from, &length);
        if (size < 0)
            break;
        m_onDatagram(CAddress(from), ByteView(buffer).first(size));
    }
    WhenReadable([this] { ReceiveDatagrams(); });
}

void CSocket::SendTo(const CAddress& to, ByteView datagram)
{
    sockaddr_storage storage;
    const socklen_t length = to.ToSockaddr(storage);
    ::sendto(m_fd.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&storage), length);
}

int CSocket::Listen(const CAddress& local)
{
    CFd fd = NewSocket(local, SOCK_STREAM);
    if (!fd)
        return SystemStatus();
    SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (!Apply(::bind, fd, local) || ::listen(fd.Get(), kListenBacklog) != 0)
        return SystemStatus();
    return Adopt(std::move(fd));
}

CFd CSocket::Accept()
{
    return CFd(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

int CSocket::Connect(const CAddress& remote)
{
    CFd fd = NewSocket(remote, SOCK_STREAM);
    if (!fd || (!Apply(::connect, fd, remote) && errno != EINPROGRESS))
        return SystemStatus();
    return Adopt(std::move(fd));
}

int CSocket::ConnectStatus() const
{
    const int error = Net::PendingError(m_fd.Get());
    return error == 0 ? P2P_SUCCESS : SystemStatus(error);
}

std::optional<size_t> CSocket::Read(std::span<uint8_t> buffer)
{
    return Moved(::recv(m_fd.Get(), buffer.data(), buffer.size(), 0));
}

std::optional<size_t> CSocket::Write(ByteView bytes)
{
    if (bytes.empty())
        return 0;
    return Moved(::send(m_fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

void CSocket::ShutdownWrite()
{
    if (m_fd)
        ::shutdown(m_fd.Get(), SHUT_WR);
}

void CSocket::Reset()
{
    if (!m_fd)
        return;
    const linger atOnce{1, 0};
    ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_LINGER, &atOnce, sizeof atOnce);
    Close();
}

CAddress CSocket::LocalAddress() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    return ::getsockname(m_fd.Get(), address, &length) == 0 ? CAddress(address) : CAddress();
}

bool IsRoutable(const CAddress& remote)
{
    const CFd fd = NewSocket(remote, SOCK_DGRAM);
    return fd && Apply(::connect, fd, remote);
}

} // namespace Qiv::P2p
