#pragma once

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Qiv {

// `text` fit for one line of a log: each control character as "\xNN", so that text from the network can neither
// break the line nor forge another. Line breaks at its end go, since the log ends the line itself.
std::string LogText(std::string_view text);

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string FormatV(const char* format, va_list arguments);

// The text at `text` up to its NUL, but at most `size` characters. A null pointer gives the empty text.
std::string_view TextOf(const char* text, size_t size = std::string_view::npos);

// The text in a record's field, which need not be terminated.
template <size_t N>
std::string_view FieldText(const char (&field)[N])
{
    return TextOf(field, N);
}

// Stores `text` in a fixed field, terminated and zero-filled. Returns false when it had to be cut.
bool CopyText(std::span<char> field, std::string_view text);

// Without the blanks, tabs and line breaks at either end.
std::string_view Trim(std::string_view text);

// The pieces between separators, empty ones included.
std::vector<std::string_view> Split(std::string_view text, char separator);

// Compares ASCII letters in any case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The number that is the whole of `text`; nothing for any other text, or for a value that T cannot hold.
template <class T>
std::optional<T> ParseNumber(std::string_view text, int base = 10)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Writes each byte for which `keep` is false as "%XX".
std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char));

// Turns each "%XX" into its byte. Everything else stays, a malformed sequence included.
std::string PercentDecode(std::string_view text);

} // namespace Qiv
