// QIV_ALLOWED_ORIGINS, applied to an HTTP request by the headers with which a browser says where it comes from.
#pragma once

#include <optional>
#include <string_view>

namespace Qiv {

// Without the setting, every request. With it, a request whose Origin is on the list, and one without Origin unless its
// Sec-Fetch-Site says that a page of another site sent it: that is how a browser marks what it fetches for a page
// without asking, for an image, a link or a no-cors fetch. Local programs send neither header.
bool AdmitsOrigin(std::optional<std::string_view> origin, std::optional<std::string_view> fetchSite);

// The same, read from a request's head.
bool AdmitsRequest(std::string_view head);

// What an answer to an admitted request names as the origin that may read it: any ("*") without the setting, else the
// request's own origin, and none when it has none.
std::optional<std::string_view> ReadableBy(std::optional<std::string_view> origin);

} // namespace Qiv
