#include "idlink/session/Address.h"

#include "base/Socket.h"

#include <arpa/inet.h>

namespace Qiv::IdLink {

Address Address::From(const sockaddr_in& address)
{
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

sockaddr_in Address::ToSockaddr() const
{
    return Net::MakeAddress(ip, port);
}

std::string Address::IpText() const
{
    const in_addr address{htonl(ip)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address, text, sizeof text);
}

std::optional<uint32_t> ParseIp(const std::string& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

bool IsPrivateIP(uint32_t ip)
{
    const uint32_t first = ip >> 24;
    const uint32_t second = ip >> 16 & 0xFF;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

} // namespace Qiv::IdLink
