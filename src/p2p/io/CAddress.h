#pragma once

#include "base/Bytes.h"

#include <sys/socket.h>

#include <array>
#include <optional>
#include <string>

namespace Qiv::P2p {

// An IPv4 or IPv6 address with a port. The default value is "none".
class CAddress {
public:
    CAddress() = default;

    // `host` is 4 or 16 bytes; any other size gives none.
    CAddress(ByteView host, uint16_t port);
    explicit CAddress(const sockaddr* address);

    // From a literal without brackets.
    static std::optional<CAddress> Parse(std::string_view host, uint16_t port);
    static CAddress Any(int family, uint16_t port = 0);
    static CAddress Loopback(uint16_t port);

    explicit operator bool() const { return m_hostSize != 0; }
    int Family() const;
    ByteView Host() const { return {m_host.data(), m_hostSize}; }
    uint16_t Port() const { return m_port; }
    CAddress WithPort(uint16_t port) const { return {Host(), port}; }
    bool HasHostOf(const CAddress& other) const { return WithPort(0) == other.WithPort(0); }

    // Fills `storage` and returns the length used.
    socklen_t ToSockaddr(sockaddr_storage& storage) const;

    std::string HostText() const;      // 2001:db8::1
    std::string BracketedHost() const; // [2001:db8::1]
    std::string Text() const;          // [2001:db8::1]:3478

    bool operator==(const CAddress&) const = default;

private:
    std::array<uint8_t, 16> m_host{};
    uint8_t m_hostSize = 0;
    uint16_t m_port = 0;
};

// This host's addresses of one family, without ports. Loopback is listed only when there is nothing else.
std::vector<CAddress> InterfaceAddresses(int family);

} // namespace Qiv::P2p
