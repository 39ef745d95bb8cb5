// A plain TCP peer, for tests that must choose every byte.
#pragma once

#include "base/CFd.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string>

namespace Qiv::Test {

class CWire {
public:
    explicit CWire(int descriptor) : m_socket(descriptor)
    {
        const int on = 1;
        setsockopt(Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    static CWire Connect(uint16_t port) { return Open(port, connect); }

    static CWire Listen(uint16_t port)
    {
        CWire listener = Open(port, bind);
        listen(listener.Fd(), 8);
        return listener;
    }

    CWire Accept() const { return CWire(accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC)); }

    int Fd() const { return m_socket.Get(); }
    int Release() { return m_socket.Release(); }
    void Close() { m_socket.Reset(); }

    bool Send(std::string_view bytes) const
    {
        return send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == std::ssize(bytes);
    }

    // `count` bytes, or fewer when the connection ends first. Throws when the peer stays silent.
    std::string Read(size_t count = std::string::npos) const
    {
        std::string bytes;
        char piece[4096];
        while (bytes.size() < count) {
            pollfd entry{Fd(), POLLIN, 0};
            if (poll(&entry, 1, std::chrono::milliseconds(kPatience).count()) == 0)
                throw std::runtime_error("the peer went silent after: " + bytes.substr(0, 200));
            const ssize_t got = recv(Fd(), piece, std::min(sizeof piece, count - bytes.size()), 0);
            if (got <= 0)
                break;
            bytes.append(piece, got);
        }
        return bytes;
    }

    // Says that nothing more will come, and returns all that the peer sends until it closes.
    std::string Finish() const
    {
        shutdown(Fd(), SHUT_WR);
        return Read();
    }

private:
    static CWire Open(uint16_t port, int (*attach)(int, const sockaddr*, socklen_t))
    {
        CWire wire(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}};
        if (attach(wire.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot use port " + std::to_string(port));
        return wire;
    }

    CFd m_socket;
};

} // namespace Qiv::Test
