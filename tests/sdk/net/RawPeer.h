// The other end of a connection, played by the test itself with plain blocking sockets.
#pragma once

#include "base/CFd.h"
#include "base/Clock.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <stdexcept>
#include <string>

namespace Qiv::Test {

inline sockaddr_in Address(const char* host, uint16_t port)
{
    return {AF_INET, htons(port), {inet_addr(host)}, {}};
}

inline CFd BoundSocket(int type, const char* host, uint16_t port)
{
    CFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Address(host, port);
    const timeval patience{kPatience.count(), 0};
    const int reuse = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind");
    return fd;
}

struct RawConnection {
    void Write(std::string_view bytes) const { send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Everything up to and including `end`, or up to the close.
    std::string ReadThrough(std::string_view end) const
    {
        std::string text;
        for (char c = 0; !text.ends_with(end) && recv(fd.Get(), &c, 1, 0) == 1;)
            text += c;
        return text;
    }

    void Abort()
    {
        const linger atOnce{1, 0};
        setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &atOnce, sizeof atOnce);
        fd.Reset();
    }

    CFd fd;
};

// Listens on the loopback. Its queue holds one connection; while that is not accepted, further attempts hang.
class CRawListener {
public:
    explicit CRawListener(uint16_t port) : m_fd(BoundSocket(SOCK_STREAM, "127.0.0.1", port)) { listen(m_fd.Get(), 0); }

    RawConnection Accept() const { return {CFd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC))}; }

    bool WasCalled() const
    {
        pollfd entry{m_fd.Get(), POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }

private:
    CFd m_fd;
};

template <class Call>
auto Start(Call call)
{
    return std::async(std::launch::async, call);
}

// Whether the call is still running a moment later, by when it has most likely begun to wait.
template <class T>
bool IsStalled(const std::future<T>& call)
{
    return call.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

// Lets time fly until the call has returned.
template <class T>
T RunOutOfTime(std::future<T> call)
{
    while (call.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout)
        Clock::Advance(std::chrono::seconds(1));
    return call.get();
}

} // namespace Qiv::Test
