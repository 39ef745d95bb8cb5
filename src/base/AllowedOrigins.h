// QIV_ALLOWED_ORIGINS, applied to an HTTP request by the headers with which a browser says where it comes from.
#pragma once

#include <optional>
#include <string_view>

namespace Qiv {

// What a request carries that tells a browser's from a local program's.
struct RequestMarks {
    std::optional<std::string_view> origin;    // Origin
    std::optional<std::string_view> fetchSite; // Sec-Fetch-Site
    std::optional<std::string_view> host;      // Host
};

// The hosts by which a local program reaches a server, which depend on where the server listens.
enum class Reach {
    kLoopback,    // only on the loopback interface: a loopback address or "localhost"
    kThisMachine, // on every interface: also an address or the host name of this machine
};

// Without the setting, every request. With it, a request whose Origin is on the list, and one without Origin unless its
// Sec-Fetch-Site says that a page of another site sent it: that is how a browser marks what it fetches for a page
// without asking, for an image, a link or a no-cors fetch. A request with neither header passes for a local program's
// only when its Host is one of `reach`'s, or when it has none, which no browser sends: a browser marks nothing that it
// sends to a host it does not trust, such as 0.0.0.0, a mapped address or a name that a stranger's DNS points here.
bool AdmitsRequest(const RequestMarks& marks, Reach reach);

// The same, read from a request's head, at a server that listens on the loopback interface alone.
bool AdmitsRequest(std::string_view head);

// Whether a Host header's value, with or without its port, names one of `reach`'s hosts.
bool NamesLocalHost(std::string_view host, Reach reach);

// What an answer to an admitted request names as the origin that may read it: any ("*") without the setting, else the
// request's own origin, and none when it has none.
std::optional<std::string_view> ReadableBy(std::optional<std::string_view> origin);

} // namespace Qiv
