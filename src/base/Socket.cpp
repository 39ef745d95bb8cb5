/*
 * Wraps the system's calls for IPv4 sockets, taking plain descriptors that it never closes; only
 * OpenSocket hands out an owner. A connection goes from LookUp or MakeAddress through OpenSocket
 * and StartConnect to a wait until the socket is writable, and then to PendingError.
 */
#include "base/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace Qiv::Net {
namespace {

// `query` is getsockname or getpeername, which share one signature.
std::optional<Endpoint> EndOf(int fd, int (*query)(int, sockaddr*, socklen_t*))
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    char dotted[INET_ADDRSTRLEN];
    if (query(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        !::inet_ntop(address.sin_family, &address.sin_addr, dotted, sizeof dotted))
        return std::nullopt;
    return Endpoint{dotted, ntohs(address.sin_port)};
}

} // namespace

sockaddr_in MakeAddress(in_addr_t ip, uint16_t port)
{
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(ip)}};
}

std::optional<sockaddr_in> LookUp(const char* host, uint16_t port)
{
    // Asking for AF_INET alone ensures that each result is a sockaddr_in, which the memcpy below
    // depends on. No service is passed, so the port is filled in afterwards.
    const addrinfo wanted{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
    addrinfo* found = nullptr;
    if (!host || ::getaddrinfo(host, nullptr, &wanted, &found) != 0)
        return std::nullopt;
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(port);
    return address;
}

CFd OpenSocket(int type)
{
    return CFd(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

bool Enable(int fd, int level, int option)
{
    const int on = 1;
    return ::setsockopt(fd, level, option, &on, sizeof on) == 0;
}

bool Bind(int fd, const sockaddr_in& address)
{
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int StartConnect(int fd, const sockaddr_in& address)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    // A connect() that a signal interrupts goes on in the background, so it is reported as running
    // and not as failed.
    return errno == EINTR || errno == EALREADY ? EINPROGRESS : errno;
}

int PendingError(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it: a second call would report 0 for the same failed attempt.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

std::optional<Endpoint> LocalEnd(int fd)
{
    return EndOf(fd, ::getsockname);
}

std::optional<Endpoint> PeerEnd(int fd)
{
    return EndOf(fd, ::getpeername);
}

} // namespace Qiv::Net
