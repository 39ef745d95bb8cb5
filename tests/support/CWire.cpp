/*
 * Wraps blocking TCP and UDP sockets on which a test sends and reads exact bytes. Connect, Listen,
 * Bind and Accept all build through the one constructor, which gives each socket the same receive
 * timeout, so Accept and Read throw instead of hanging. An ended connection is no error to the
 * reading methods: they return what came before it.
 */
#include "support/CWire.h"

#include "base/Socket.h"
#include "support/Wait.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace Qiv::Test {
namespace {

void Require(bool done, uint16_t port)
{
    if (!done)
        throw std::runtime_error("cannot use port " + std::to_string(port));
}

} // namespace

CWire::CWire(int descriptor) : m_socket(descriptor)
{
    const timeval patience{kPatience.count(), 0};
    ::setsockopt(Fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    Net::Enable(Fd(), IPPROTO_TCP, TCP_NODELAY);
}

CWire CWire::Connect(uint16_t port, const char* host, int receiveBuffer)
{
    CWire wire(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The buffer is set before connecting, because TCP settles its window scale in the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(wire.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    Require(Net::StartConnect(wire.Fd(), Net::LookUp(host, port).value()) == 0, port);
    return wire;
}

CWire CWire::Bound(int type, uint16_t port, const char* host)
{
    CWire wire(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    Net::Enable(wire.Fd(), SOL_SOCKET, SO_REUSEADDR);
    Require(Net::Bind(wire.Fd(), Net::LookUp(host, port).value()), port);
    return wire;
}

CWire CWire::Listen(uint16_t port, int backlog)
{
    CWire listener = Bound(SOCK_STREAM, port, "127.0.0.1");
    Require(::listen(listener.Fd(), backlog) == 0, port);
    return listener;
}

CWire CWire::Bind(uint16_t port, const char* host)
{
    return Bound(SOCK_DGRAM, port, host);
}

CWire CWire::Accept() const
{
    const int accepted = ::accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        throw std::runtime_error("nobody connected");
    return CWire(accepted);
}

bool CWire::IsReadable() const
{
    pollfd entry{Fd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

bool CWire::Send(std::string_view bytes) const
{
    return ::send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == std::ssize(bytes);
}

std::string CWire::Read(size_t count) const
{
    std::string bytes;
    // The default count means no bound, and reserving that much would throw.
    bytes.reserve(count == std::string::npos ? 0 : count);
    char piece[16 * 1024];
    while (bytes.size() < count) {
        // Asking for no more than is missing leaves later bytes in the socket: of 20000, one call
        // takes at most 16384. EAGAIN is the receive timeout, a close or a reset ends the loop,
        // and EINTR goes round again.
        const ssize_t got = ::recv(Fd(), piece, std::min(sizeof piece, count - bytes.size()), 0);
        if (got > 0)
            bytes.append(piece, got);
        else if (got < 0 && errno == EAGAIN)
            throw std::runtime_error("the peer went silent after: " + bytes.substr(0, 200));
        else if (got == 0 || errno != EINTR)
            break;
    }
    return bytes;
}

std::string CWire::ReadThrough(std::string_view end) const
{
    std::string text;
    // One byte at a time, so that nothing after `end` is taken from the socket.
    for (std::string next; !text.ends_with(end) && !(next = Read(1)).empty();)
        text += next;
    return text;
}

std::string CWire::Finish() const
{
    ::shutdown(Fd(), SHUT_WR);
    return Read();
}

void CWire::Abort()
{
    // A zero linger time makes the close drop unsent data and send a reset instead of an orderly
    // end.
    const linger atOnce{1, 0};
    ::setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &atOnce, sizeof atOnce);
    Close();
}

} // namespace Qiv::Test
