#include "base/AllowedOrigins.h"

#include "base/HttpHead.h"
#include "base/Settings.h"
#include "base/Text.h"

#include <algorithm>

namespace Qiv {

bool AdmitsOrigin(std::optional<std::string_view> origin, std::optional<std::string_view> fetchSite)
{
    const auto& allowed = Settings::Get().allowedOrigins;
    if (!allowed)
        return true;
    if (origin)
        return std::ranges::any_of(*allowed, [&](const std::string& entry) { return EqualsNoCase(entry, *origin); });
    return !fetchSite || EqualsNoCase(*fetchSite, "same-origin") || EqualsNoCase(*fetchSite, "none");
}

bool AdmitsRequest(std::string_view head)
{
    return AdmitsOrigin(FindHeader(head, "Origin"), FindHeader(head, "Sec-Fetch-Site"));
}

std::optional<std::string_view> ReadableBy(std::optional<std::string_view> origin)
{
    if (!Settings::Get().allowedOrigins)
        return "*";
    return origin;
}

} // namespace Qiv
