/*
 * Finds values in "key=value" texts by scanning the text anew on each call. The number readers
 * share GetNumber and GetStringValue does its own lookup; both treat a missing key like an empty
 * value and return false. Values found this way stay percent-coded, as UrlDecode is a separate
 * step.
 */
#include "base/QueryString.h"

#include "base/Text.h"

std::optional<std::string_view> Qiv::QueryValue(std::string_view query, std::string_view key)
{
    // A hit inside another word is passed over: for "id" in "uid=1&id=2", the hit at 1 follows a
    // "u", while the one at 6 follows "&" and gives "2".
    for (size_t at = query.find(key); at != std::string_view::npos; at = query.find(key, at + 1)) {
        const bool beginsPair = at == 0 || query[at - 1] == '?' || query[at - 1] == '&';
        const std::string_view rest = query.substr(at + key.size());
        // The position of "&" is counted from the "=", hence the - 1: "=2&x" has it at 2, so the
        // value is 1 long. Without "&" the huge length is cut at the end of the text.
        if (beginsPair && rest.starts_with('='))
            return rest.substr(1, rest.find('&') - 1);
    }
    return std::nullopt;
}

namespace {

constexpr size_t kMaxStringValue = 64;

// As in scanf, an unsigned number may be written negative and then wraps. The manager relies on it: a core announces
// its group id signed and departs with it unsigned.
template <class T>
bool GetNumber(std::string_view text, std::string_view key, T& out)
{
    std::string_view value = Qiv::Trim(Qiv::QueryValue(text, key).value_or(""));
    // from_chars takes no "+" at all and no "-" for unsigned types, so the sign is removed first.
    // "-5" read as a 32-bit unsigned number becomes 0 - 5 = 4294967291.
    const bool wraps = std::is_unsigned_v<T> && value.starts_with('-');
    if (wraps || value.starts_with('+'))
        value.remove_prefix(1);

    T number{};
    // Parsing stops at the first character that is no digit, so "12abc" gives 12. No digits, or a
    // number too large for T, is a failure.
    if (std::from_chars(value.data(), value.data() + value.size(), number).ec != std::errc())
        return false;
    out = wraps ? T{} - number : number;
    return true;
}

} // namespace

bool GetIntValue(std::string_view text, std::string_view key, int& out)
{
    return GetNumber(text, key, out);
}

bool GetUIntValue(std::string_view text, std::string_view key, unsigned int& out)
{
    return GetNumber(text, key, out);
}

bool GetLLIntValue(std::string_view text, std::string_view key, long long& out)
{
    return GetNumber(text, key, out);
}

bool GetULLIntValue(std::string_view text, std::string_view key, unsigned long long& out)
{
    return GetNumber(text, key, out);
}

bool GetStringValue(std::string_view text, std::string_view key, std::string& out)
{
    const std::string_view value = Qiv::QueryValue(text, key).value_or("");
    if (value.empty())
        return false;
    // The limit counts coded characters: a "%20" uses up three of the 64.
    out = value.substr(0, kMaxStringValue);
    return true;
}

std::string UrlEncode(std::string_view text)
{
    return Qiv::PercentEncode(
        text, [](unsigned char c) { return isnumalph(c) || c == '-' || c == '_' || c == '.' || c == '~'; });
}

std::string UrlDecode(std::string_view text)
{
    return Qiv::PercentDecode(text);
}

unsigned char ToHex(unsigned char value)
{
    return value <= 9 ? '0' + value : 'A' + (value - 10);
}

unsigned char FromHex(unsigned char digit)
{
    // With base 36 the letters count on beyond F: "G" gives 16, not 0.
    constexpr int kDigitsAndLetters = 36;
    const char text = static_cast<char>(digit);
    return Qiv::ParseNumber<unsigned char>({&text, 1}, kDigitsAndLetters).value_or(0);
}

bool isnumalph(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int GenBrandInfo(int /*brand*/)
{
    return 0;
}
