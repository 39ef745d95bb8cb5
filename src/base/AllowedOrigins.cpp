#include "base/AllowedOrigins.h"

#include "base/HttpHead.h"
#include "base/Settings.h"
#include "base/Text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <variant>

namespace Qiv {
namespace {

constexpr std::string_view kLocalhost = "localhost";

// What a Host value names: an address of either family, or a name.
using HostName = std::variant<in_addr, in6_addr, std::string_view>;

// "name", "address" or "[address]", with or without ":port". Nothing for a value of another form.
std::optional<HostName> ReadHost(std::string_view value)
{
    const bool bracketed = value.starts_with('[');
    const size_t end = bracketed ? value.find(']') : value.find(':');
    if (bracketed && end == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = bracketed ? value.substr(1, end - 1) : value.substr(0, end);
    const std::string_view rest = end == std::string_view::npos ? "" : value.substr(end + (bracketed ? 1 : 0));
    if (!rest.empty() && (rest[0] != ':' || (rest.size() > 1 && !ParseNumber<uint16_t>(rest.substr(1)))))
        return std::nullopt;
    if (host.empty())
        return std::nullopt;

    const std::string text(host);
    if (bracketed) {
        in6_addr address{};
        return inet_pton(AF_INET6, text.c_str(), &address) == 1 ? std::optional<HostName>(address) : std::nullopt;
    }
    // Only the dotted form is an address: a browser writes every other form of one so.
    if (in_addr address{}; inet_pton(AF_INET, text.c_str(), &address) == 1)
        return address;
    return host;
}

bool IsLoopback(const HostName& host)
{
    if (const auto* v4 = std::get_if<in_addr>(&host))
        return (ntohl(v4->s_addr) >> 24) == 127;
    if (const auto* v6 = std::get_if<in6_addr>(&host))
        return IN6_IS_ADDR_LOOPBACK(v6);
    return EqualsNoCase(std::get<std::string_view>(host), kLocalhost);
}

bool IsAddressOfThisMachine(const HostName& host)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        if (!address)
            continue;
        if (const auto* v4 = std::get_if<in_addr>(&host); v4 && address->sa_family == AF_INET)
            found = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == v4->s_addr;
        else if (const auto* v6 = std::get_if<in6_addr>(&host); v6 && address->sa_family == AF_INET6)
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, v6, sizeof *v6) == 0;
    }
    freeifaddrs(list);
    return found;
}

bool IsNameOfThisMachine(const HostName& host)
{
    const auto* name = std::get_if<std::string_view>(&host);
    std::array<char, 256> own{};
    return name && gethostname(own.data(), own.size() - 1) == 0 && EqualsNoCase(*name, own.data());
}

} // namespace

bool NamesLocalHost(std::string_view value, Reach reach)
{
    const auto host = ReadHost(value);
    if (!host)
        return false;
    if (IsLoopback(*host))
        return true;
    return reach == Reach::kThisMachine && (IsAddressOfThisMachine(*host) || IsNameOfThisMachine(*host));
}

bool AdmitsRequest(const RequestMarks& marks, Reach reach)
{
    const auto& allowed = Settings::Get().allowedOrigins;
    if (!allowed)
        return true;
    if (marks.origin)
        return std::ranges::any_of(*allowed,
                                   [&](const std::string& entry) { return EqualsNoCase(entry, *marks.origin); });
    if (marks.fetchSite)
        return EqualsNoCase(*marks.fetchSite, "same-origin") || EqualsNoCase(*marks.fetchSite, "none");
    return !marks.host || NamesLocalHost(*marks.host, reach);
}

bool AdmitsRequest(std::string_view head)
{
    return AdmitsRequest({FindHeader(head, "Origin"), FindHeader(head, "Sec-Fetch-Site"), FindHeader(head, "Host")},
                         Reach::kLoopback);
}

std::optional<std::string_view> ReadableBy(std::optional<std::string_view> origin)
{
    if (!Settings::Get().allowedOrigins)
        return "*";
    return origin;
}

} // namespace Qiv
