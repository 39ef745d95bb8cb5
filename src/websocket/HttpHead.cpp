#include "websocket/HttpHead.h"

#include "base/Text.h"

namespace Qiv {
namespace {
// Removes and returns what stands before the separator, or everything when there is none.
std::string_view TakeUntil(std::string_view& text, std::string_view separator)
{
    const auto taken = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(text.size(), taken.size() + separator.size()));
    return taken;
}
} // namespace

std::optional<size_t> FindHeadEnd(std::string_view bytes)
{
    constexpr std::string_view kEmptyLine = "\r\n\r\n";
    const size_t at = bytes.find(kEmptyLine);
    return at == std::string_view::npos ? std::nullopt : std::optional(at + kEmptyLine.size());
}

std::optional<std::string_view> FindHeader(std::string_view head, std::string_view name)
{
    TakeUntil(head, "\r\n");
    while (!head.empty()) {
        auto line = TakeUntil(head, "\r\n");
        if (EqualsNoCase(TakeUntil(line, ":"), name))
            return Trim(line);
    }
    return std::nullopt;
}

bool HasToken(std::string_view value, std::string_view token)
{
    while (!value.empty()) {
        if (EqualsNoCase(Trim(TakeUntil(value, ",")), token))
            return true;
    }
    return false;
}

std::optional<RequestLine> ReadRequestLine(std::string_view head)
{
    auto line = TakeUntil(head, "\r\n");
    const auto method = TakeUntil(line, " ");
    line = Trim(line);
    const auto target = TakeUntil(line, " ");
    if (target.empty())
        return std::nullopt;
    return RequestLine{method, target};
}

} // namespace Qiv
