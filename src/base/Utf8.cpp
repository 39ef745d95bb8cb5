#include "base/Utf8.h"

#include <bit>

namespace Qiv {
namespace {

struct Character {
    char32_t value;
    size_t size;
};

// The bytes of a code point's one legal form; 0 for a surrogate or a value beyond Unicode.
size_t EncodedSize(char32_t value)
{
    if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

std::optional<Character> FirstCharacter(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    const size_t size = std::countl_one(lead);
    if (size == 0)
        return Character{lead, 1};
    if (size == 1 || size > text.size())
        return std::nullopt;

    char32_t value = lead & (0x7f >> size);
    for (const char next : text.substr(1, size - 1)) {
        if ((next & 0xc0) != 0x80)
            return std::nullopt;
        value = value << 6 | (next & 0x3f);
    }
    return EncodedSize(value) == size ? std::optional(Character{value, size}) : std::nullopt;
}

} // namespace

std::optional<std::wstring> DecodeUtf8(std::string_view text)
{
    std::wstring wide;
    while (!text.empty()) {
        const auto character = FirstCharacter(text);
        if (!character)
            return std::nullopt;
        wide += static_cast<wchar_t>(character->value);
        text.remove_prefix(character->size);
    }
    return wide;
}

std::optional<std::string> EncodeUtf8(std::wstring_view text)
{
    constexpr unsigned char kLeadMarks[] = {0, 0, 0xc0, 0xe0, 0xf0};
    std::string bytes;
    for (const wchar_t value : text) {
        size_t left = EncodedSize(value);
        if (left == 0)
            return std::nullopt;
        bytes += static_cast<char>(kLeadMarks[left] | value >> 6 * (left - 1));
        while (--left > 0)
            bytes += static_cast<char>(0x80 | (value >> 6 * (left - 1) & 0x3f));
    }
    return bytes;
}

std::string RepairUtf8(std::string_view text)
{
    std::string repaired;
    repaired.reserve(text.size());
    while (!text.empty()) {
        const auto character = FirstCharacter(text);
        repaired += character ? text.substr(0, character->size) : "\xef\xbf\xbd";
        text.remove_prefix(character ? character->size : 1);
    }
    return repaired;
}

} // namespace Qiv
