#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Qiv::IdLink {

// An IPv4 address and a port, both in host order. All zero means none.
struct Address {
    uint32_t ip = 0;
    uint16_t port = 0;

    static Address From(const sockaddr_in& address);
    sockaddr_in ToSockaddr() const;
    std::string IpText() const;

    Address WithPort(uint16_t other) const { return {ip, other}; }
    bool NamesHost() const { return ip != INADDR_ANY && ip != INADDR_BROADCAST; }
    bool operator==(const Address&) const = default;
};

// Reads dotted text only.
std::optional<uint32_t> ParseIp(const std::string& text);
bool IsPrivateIP(uint32_t ip);

} // namespace Qiv::IdLink
