#include "sdk/net/HttpUrl.h"

#include "base/CQivLog.h"
#include "base/Text.h"

#include <algorithm>
#include <string_view>

namespace QivSdk {
namespace {

constexpr size_t kMaxHost = 259;
constexpr size_t kMaxPath = 2047;
constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kHttpsPort = 443;

bool IsControl(unsigned char c)
{
    return c < ' ' || c == 0x7F;
}

bool Consume(std::string_view& text, std::string_view prefix)
{
    const bool found = text.starts_with(prefix);
    if (found)
        text.remove_prefix(prefix.size());
    return found;
}

std::string_view TakeUntil(std::string_view& text, std::string_view anyOf)
{
    const std::string_view taken = text.substr(0, text.find_first_of(anyOf));
    text.remove_prefix(taken.size());
    return taken;
}

} // namespace

std::optional<HttpUrl> ParseURL(const char* url)
{
    if (!url) {
        QIV_LOG_ERROR("input url is null");
        return std::nullopt;
    }
    std::string_view rest = url;
    if (std::ranges::any_of(rest, IsControl))
        return std::nullopt;

    HttpUrl parsed;
    parsed.tls = !Consume(rest, "http://") && Consume(rest, "https://");
    parsed.port = parsed.tls ? kHttpsPort : kHttpPort;
    parsed.host = TakeUntil(rest, ":/");
    if (parsed.host.size() > kMaxHost) {
        QIV_LOG_ERROR("domain is invalidate,too long!");
        return std::nullopt;
    }

    if (Consume(rest, ":")) {
        parsed.port = Qiv::ParseNumber<uint16_t>(TakeUntil(rest, "/")).value_or(0);
        if (parsed.port == 0)
            return std::nullopt;
    }

    parsed.path = rest.empty() ? "/" : Qiv::PercentEncode(rest, [](unsigned char c) { return c != ' '; });
    if (parsed.path.size() > kMaxPath)
        return std::nullopt;
    return parsed;
}

} // namespace QivSdk
