#include "p2p/io/CAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Qiv::P2p {
namespace {

bool IsLinkLocal6(const CAddress& address)
{
    return address.Family() == AF_INET6 && address.Host()[0] == 0xFE && (address.Host()[1] & 0xC0) == 0x80;
}

} // namespace

CAddress::CAddress(ByteView host, uint16_t port)
{
    if (host.size() != sizeof(in_addr) && host.size() != sizeof(in6_addr))
        return;
    std::ranges::copy(host, m_host.begin());
    m_hostSize = static_cast<uint8_t>(host.size());
    m_port = port;
}

CAddress::CAddress(const sockaddr* address)
{
    if (address && address->sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, address, sizeof v4);
        *this = CAddress(BytesOf(v4.sin_addr), ntohs(v4.sin_port));
    } else if (address && address->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, address, sizeof v6);
        *this = CAddress(BytesOf(v6.sin6_addr), ntohs(v6.sin6_port));
    }
}

std::optional<CAddress> CAddress::Parse(std::string_view host, uint16_t port)
{
    const std::string text(host);
    if (in_addr v4{}; ::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return CAddress(BytesOf(v4), port);
    if (in6_addr v6{}; ::inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return CAddress(BytesOf(v6), port);
    return std::nullopt;
}

CAddress CAddress::Any(int family, uint16_t port)
{
    return family == AF_INET6 ? CAddress(BytesOf(in6_addr{}), port) : CAddress(BytesOf(in_addr{}), port);
}

CAddress CAddress::Loopback(uint16_t port)
{
    return {BytesOf(in_addr{htonl(INADDR_LOOPBACK)}), port};
}

int CAddress::Family() const
{
    if (m_hostSize == 0)
        return AF_UNSPEC;
    return m_hostSize == sizeof(in_addr) ? AF_INET : AF_INET6;
}

socklen_t CAddress::ToSockaddr(sockaddr_storage& storage) const
{
    if (Family() == AF_INET6) {
        sockaddr_in6 v6{.sin6_family = AF_INET6, .sin6_port = htons(m_port)};
        std::memcpy(&v6.sin6_addr, m_host.data(), sizeof v6.sin6_addr);
        std::memcpy(&storage, &v6, sizeof v6);
        return sizeof v6;
    }
    sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(m_port)};
    std::memcpy(&v4.sin_addr, m_host.data(), sizeof v4.sin_addr);
    std::memcpy(&storage, &v4, sizeof v4);
    return sizeof v4;
}

std::string CAddress::HostText() const
{
    char text[INET6_ADDRSTRLEN] = "";
    return ::inet_ntop(Family(), m_host.data(), text, sizeof text) ? text : "";
}

std::string CAddress::BracketedHost() const
{
    return Family() == AF_INET6 ? '[' + HostText() + ']' : HostText();
}

std::string CAddress::Text() const
{
    return *this ? BracketedHost() + ':' + std::to_string(m_port) : "";
}

std::vector<CAddress> InterfaceAddresses(int family)
{
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0)
        return {};
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(first, ::freeifaddrs);

    std::vector<CAddress> outer;
    std::vector<CAddress> loopback;
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        const CAddress address(entry->ifa_addr);
        if (address.Family() == family && (entry->ifa_flags & IFF_UP) && !IsLinkLocal6(address))
            (entry->ifa_flags & IFF_LOOPBACK ? loopback : outer).push_back(address);
    }
    return outer.empty() ? loopback : outer;
}

} // namespace Qiv::P2p
