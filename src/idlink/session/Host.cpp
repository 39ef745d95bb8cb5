#include "idlink/session/Host.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace Qiv::IdLink {
namespace {

uint32_t IpOf(const sockaddr* address)
{
    return address ? Address::From(*reinterpret_cast<const sockaddr_in*>(address)).ip : 0;
}

} // namespace

std::optional<Interfaces> ReadInterfaces()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);

    Interfaces found;
    bool isFirst = true;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (std::exchange(isFirst, false) && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen == found.mac.size())
                std::copy_n(link->sll_addr, found.mac.size(), found.mac.begin());
        }
        if (entry->ifa_addr->sa_family == AF_INET && found.addresses.size() < Interfaces::kMaxAddresses)
            found.addresses.push_back({IpOf(entry->ifa_addr), IpOf(entry->ifa_netmask)});
    }
    return found;
}

Resolution Resolve(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    Resolution resolution{::getaddrinfo(name.c_str(), nullptr, &hints, &list), {}};
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
    for (const addrinfo* entry = list; entry; entry = entry->ai_next)
        resolution.ips.push_back(IpOf(entry->ai_addr));
    return resolution;
}

} // namespace Qiv::IdLink
