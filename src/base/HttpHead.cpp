/*
 * Picks apart the text of an HTTP head without copying it: the text results are views into the
 * caller's buffer and last only as long as that does. FindHeadEnd tells where the head stops, and
 * the other readers consume it piece by piece with TakeUntil and TakeHeader, which shorten the
 * view they are given. The public functions take their views by value, so the caller's own stays
 * whole.
 */
#include "base/HttpHead.h"

#include "base/Text.h"

namespace Qiv {
namespace {
// Removes and returns what stands before the separator, or everything when there is none.
std::string_view TakeUntil(std::string_view& text, std::string_view separator)
{
    const auto taken = text.substr(0, text.find(separator));
    // Without a separator the sum exceeds what is left, and min() keeps remove_prefix within the
    // text, leaving it empty.
    text.remove_prefix(std::min(text.size(), taken.size() + separator.size()));
    return taken;
}
// Removes the lines up to the next header of that name, and returns its value. A bare LF ends a line too.
std::optional<std::string_view> TakeHeader(std::string_view& head, std::string_view name)
{
    while (!head.empty()) {
        const auto line = TakeUntil(head, "\n");
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), name))
            return Trim(line.substr(colon + 1));
    }
    return std::nullopt;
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
    return TakeHeader(head, name);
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
    // Drops extra blanks between method and target. What follows the target, normally the version,
    // is ignored.
    line = Trim(line);
    const auto target = TakeUntil(line, " ");
    if (target.empty())
        return std::nullopt;
    return RequestLine{method, target};
}

int ReadStatus(std::string_view head)
{
    const auto words = Split(Trim(TakeUntil(head, "\n")), ' ');
    return words[0].starts_with("HTTP/") && words.size() > 1 ? ParseNumber<uint16_t>(words[1]).value_or(0) : 0;
}

std::optional<BodyFraming> ReadBodyFraming(std::string_view head)
{
    BodyFraming framing;
    // The last coding of the last such header decides: "gzip, chunked" sets the flag, "chunked,
    // gzip" clears it. Without a comma, npos + 1 is 0 and the whole value is compared. The scan
    // uses a copy, so that the search for lengths below starts at the top again.
    for (auto rest = head; const auto codings = TakeHeader(rest, "Transfer-Encoding");)
        framing.chunked = EqualsNoCase(Trim(codings->substr(codings->rfind(',') + 1)), "chunked");
    while (const auto value = TakeHeader(head, "Content-Length")) {
        const auto length = ParseNumber<uint64_t>(*value);
        // The first length is compared with itself and passes. A repeated 5 is accepted, a 6 after
        // a 5 is not.
        if (!length || framing.length.value_or(*length) != *length)
            return std::nullopt;
        framing.length = length;
    }
    return framing;
}

} // namespace Qiv
