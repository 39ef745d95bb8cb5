#include "base/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Qiv {

std::string LogText(std::string_view text)
{
    while (text.ends_with('\n') || text.ends_with('\r'))
        text.remove_suffix(1);
    std::string line;
    line.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7f) {
            constexpr char kDigits[] = "0123456789abcdef";
            line += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xf]};
        } else {
            line += character;
        }
    }
    return line;
}

std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format, arguments);
    va_end(arguments);
    return text;
}

std::string FormatV(const char* format, va_list arguments)
{
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);

    std::string text(std::max(length, 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

std::string_view TextOf(const char* text, size_t size)
{
    if (!text)
        return "";
    return {text, size == std::string_view::npos ? std::strlen(text) : strnlen(text, size)};
}

bool CopyText(std::span<char> field, std::string_view text)
{
    if (field.empty())
        return false;
    const size_t length = std::min(text.size(), field.size() - 1);
    std::fill(std::copy_n(text.begin(), length, field.begin()), field.end(), '\0');
    return length == text.size();
}

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (size_t end; (end = text.find(separator)) != std::string_view::npos; text.remove_prefix(end + 1))
        pieces.push_back(text.substr(0, end));
    pieces.push_back(text);
    return pieces;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char))
{
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string coded;
    for (const unsigned char c : text) {
        if (keep(c))
            coded += static_cast<char>(c);
        else
            coded += {'%', kDigits[c >> 4], kDigits[c & 0xF]};
    }
    return coded;
}

std::string PercentDecode(std::string_view text)
{
    std::string plain;
    while (!text.empty()) {
        const auto byte =
            text[0] == '%' && text.size() >= 3 ? ParseNumber<uint8_t>(text.substr(1, 2), 16) : std::nullopt;
        plain += byte ? static_cast<char>(*byte) : text[0];
        text.remove_prefix(byte ? 3 : 1);
    }
    return plain;
}

} // namespace Qiv
