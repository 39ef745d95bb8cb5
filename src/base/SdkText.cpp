/*
 * Serves callers that work with C strings and fixed buffers, mostly by passing the work to the
 * shared text and query-string helpers. The string overloads of URL_Encode and URL_Decode hold the
 * rules of the form coding; the buffer overloads call them and add the handling of sizes and
 * terminators. GetDDnsServer is the only one that reads a file.
 */
#include "base/SdkText.h"

#include "base/CQivLog.h"
#include "base/QueryString.h"
#include "base/Text.h"

#include <arpa/inet.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace QivSdk {

int StrNCpy(char* destination, const char* source, uint32_t size)
{
    if (!destination || !source || size == 0)
        return 0;
    // One byte is kept for the terminator. The result is 1 for a shortened text too, so it does
    // not reveal a cut.
    Qiv::CopyText({destination, size}, Qiv::TextOf(source, size - 1));
    return 1;
}

std::string URL_Encode(std::string_view text)
{
    // Blanks pass through uncoded so that the next step can turn them into "+". A "+" of the text
    // itself is "%2B" by then and cannot be confused with them.
    std::string coded = Qiv::PercentEncode(
        text, [](unsigned char c) { return isnumalph(c) || c == '-' || c == '_' || c == '.' || c == ' '; });
    std::replace(coded.begin(), coded.end(), ' ', '+');
    return coded;
}

std::string URL_Decode(std::string_view text)
{
    std::string coded(text);
    // Must come before the percent decoding: "a%2Bb+c" becomes "a+b c", whereas the other order
    // would turn the decoded plus into a blank as well.
    std::replace(coded.begin(), coded.end(), '+', ' ');
    return Qiv::PercentDecode(coded);
}

int URL_Encode(const char* source, int count, char* destination, int size)
{
    constexpr size_t kRoomNeeded = 5;
    if (!destination || size <= 0)
        return 0;

    const std::string_view text = Qiv::TextOf(source, std::max(count, 0));
    std::string coded;
    size_t taken = 0;
    // A character adds at most three bytes and the terminator one, so the check keeps both inside
    // the buffer. With size 8, "&&&" yields "%26%26" and the result 2: at 6 bytes, 6 + 5 exceeds
    // 8.
    while (taken < text.size() && coded.size() + kRoomNeeded <= static_cast<size_t>(size))
        coded += URL_Encode(text.substr(taken++, 1));
    Qiv::CopyText({destination, coded.size() + 1}, coded);
    return static_cast<int>(taken);
}

int URL_Decode(char* text, int length)
{
    if (!text || length < 0)
        return 0;
    const std::string plain = URL_Decode(std::string_view(text, length));
    // Decoding never lengthens the text, but when nothing gets shorter the terminator lands at
    // text[length], so the buffer needs length + 1 bytes.
    Qiv::CopyText({text, plain.size() + 1}, plain);
    return static_cast<int>(plain.size());
}

char char_to_hex(uint8_t value)
{
    return static_cast<char>(ToHex(value));
}

bool is_alpha_number_char(uint8_t c)
{
    return isnumalph(c);
}

// Reads two characters whatever they are, so both must exist. "2F" gives 2 * 16 + 15 = 47.
int htoi(const char* twoDigits)
{
    return FromHex(twoDigits[0]) * 16 + FromHex(twoDigits[1]);
}

int CheckSpecialSymbol(const char* text, uint32_t length)
{
    constexpr std::string_view kRefused = R"('@#%^*()_+-{};:"|<>?,.\/`)";
    return text && std::string_view(text, length).find_first_of(kRefused) == std::string_view::npos ? 0 : -1;
}

int GetDDnsServer(char* first, char* second, const char* resolverFile)
{
    char* const buffers[] = {first, second};
    size_t entries = 0;
    bool written = false;

    std::ifstream file(resolverFile);
    for (std::string line; entries < std::size(buffers) && std::getline(file, line);) {
        std::string keyword;
        std::string address;
        std::istringstream(line.substr(0, line.find_first_of("#;"))) >> keyword >> address;
        if (keyword != "nameserver")
            continue;
        // The slot is used up before the address is checked: an IPv6 entry in first place leaves
        // `first` untouched, and the next entry goes to `second`.
        char* buffer = buffers[entries++];
        if (in_addr parsed{}; inet_pton(AF_INET, address.c_str(), &parsed) == 1)
            written |= StrNCpy(buffer, address.c_str(), kAddressTextSize) == 1;
    }
    return written ? 1 : 0;
}

int GetLastErr()
{
    // Has to be called right after the failure, on the same thread, since later library calls may
    // overwrite errno.
    return errno;
}

char* StrToUpper(char* text)
{
    for (char* c = text; c && *c; ++c) {
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    }
    return text;
}

const char* SearchFileName(const char* path)
{
    if (!path) {
        QIV_LOG_ERROR("SearchFileName error! invalid parameter NULL");
        return nullptr;
    }
    // Without a slash npos + 1 wraps to 0 and the whole path is returned. The result points into
    // `path` and lives no longer than it.
    return path + (std::string_view(path).find_last_of("/\\") + 1);
}

} // namespace QivSdk
