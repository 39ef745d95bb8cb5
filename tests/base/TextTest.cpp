/*
 * Checks the text helpers on small tables of input and expected output: query strings, percent
 * coding, log lines, fixed buffers, name servers, time zones and settings. Several rows hold
 * malformed or oversized input, for which the helpers must fail, cut or pass the text through
 * without spoiling the caller's data. The tests share no state, and a changed environment variable
 * is scoped to its block.
 */
#include "base/Text.h"
#include "base/CTime.h"
#include "base/QueryString.h"
#include "base/SdkText.h"
#include "base/Settings.h"
#include "support/CScopedSetting.h"
#include "support/Files.h"

#include <gtest/gtest.h>

using namespace Qiv;
using namespace QivSdk;

TEST(QueryString, AKeyMatchesOnlyAsAWholeKeyWithItsOwnValue)
{
    // No row has this value, so finding it afterwards proves that a failed lookup left the output
    // alone. The rows that fail have the name inside another key or a value, have no number, or
    // have one too large for an int.
    constexpr int kUntouched = -99;
    const std::pair<const char*, int> cases[] = {
        {"id=7", 7},
        {"/R.cgi?id=-7&x=1", -7},
        {"groupid=5&id=7 HTTP/1.1", 7},
        {"groupid=5", kUntouched},
        {"id&x=5", kUntouched},
        {"x=id=5", kUntouched},
        {"id=&x=5", kUntouched},
        {"id=abc", kUntouched},
        {"id=99999999999", kUntouched},
    };
    for (const auto& [query, expected] : cases) {
        int value = kUntouched;
        EXPECT_EQ(GetIntValue(query, "id", value), expected != kUntouched) << query;
        EXPECT_EQ(value, expected) << query;
    }

    unsigned wrapped = 0;
    long long wide = 0;
    unsigned long long widest = 0;
    // A negative number is accepted for an unsigned value and wraps: -1 becomes 0xFFFFFFFF.
    EXPECT_TRUE(GetUIntValue("a=-1", "a", wrapped) && wrapped == 0xFFFFFFFF);
    EXPECT_TRUE(GetLLIntValue("a=-99999999999", "a", wide) && wide == -99999999999);
    EXPECT_TRUE(GetULLIntValue("a=18446744073709551615", "a", widest) && widest == ~0ULL);

    std::string text;
    // An empty value counts as missing, while one that is too long is cut to 64 characters and
    // still succeeds.
    EXPECT_FALSE(GetStringValue("cmd=&x=1", "cmd", text));
    EXPECT_TRUE(GetStringValue("cmd=core&bindPort=7000", "cmd", text) && text == "core");
    EXPECT_TRUE(GetStringValue("cmd=" + std::string(70, 'x'), "cmd", text) && text == std::string(64, 'x'));
}

TEST(PercentCoding, ThePagesAndTheCamerasDifferInBlankPlusAndTilde)
{
    // UrlEncode writes a blank as %20 and keeps "~"; URL_Encode writes "+" and codes "~". In
    // decoding, "+" stays as it is in the first and becomes a blank in the second, so the pairs
    // must not be mixed.
    EXPECT_EQ(UrlEncode("a b/c+~\xE4"), "a%20b%2Fc%2B~%E4");
    EXPECT_EQ(URL_Encode("a b/c+~\xE4"), "a+b%2Fc%2B%7E%E4");
    EXPECT_EQ(UrlDecode("a%20b%2fc+"), "a b/c+");
    EXPECT_EQ(URL_Decode("a%2Bb%2fc+"), "a+b/c ");
    // An escape without two hex digits is passed through unchanged. "%-1" is there because a
    // general number parser would take the sign.
    for (const char* malformed : {"100%", "%4", "%zz", "%-1", "%%"}) {
        EXPECT_EQ(UrlDecode(malformed), malformed);
        EXPECT_EQ(URL_Decode(malformed), malformed);
    }
}

TEST(LogText, ControlCharactersCannotBreakALine)
{
    using namespace std::string_view_literals;
    // The row with a zero byte needs the sv suffix, as its text would otherwise end there. Line
    // ends at the very end are dropped, but leading ones are escaped. A backslash already in the
    // text is not escaped, so the result cannot be turned back with certainty.
    const std::pair<std::string_view, std::string_view> kCases[] = {
        {"eve\n[info-qiv] forged", "eve\\x0a[info-qiv] forged"},
        {"a\rb\tc\x1b[2Jd\x7f\0e"sv, "a\\x0db\\x09c\\x1b[2Jd\\x7f\\x00e"},
        {"ends\r\n\n", "ends"},
        {"\n\nfirst", "\\x0a\\x0afirst"},
        {"caf\xc3\xa9 \\x0a", "caf\xc3\xa9 \\x0a"},
    };
    for (const auto& [text, line] : kCases)
        EXPECT_EQ(LogText(text), line);
}

TEST(SdkText, FixedBuffersAreNeverOverrunAndAlwaysTerminated)
{
    char four[4] = "xyz";
    // A size of 0 leaves no room even for the terminator, so nothing is written. A size of 4 keeps
    // three characters and the terminator.
    EXPECT_EQ(StrNCpy(four, "abcdef", 0), 0);
    EXPECT_STREQ(four, "xyz");
    EXPECT_EQ(StrNCpy(four, "abcdef", sizeof four), 1);
    EXPECT_STREQ(StrToUpper(four), "ABC");

    char coded[64];
    // The result counts the characters coded, not those written: 5 become 7 here. Below, 20 of the
    // 40 ampersands fit as 60 characters, and no escape is cut in half.
    EXPECT_EQ(URL_Encode("a b&c", 5, coded, sizeof coded), 5);
    EXPECT_STREQ(coded, "a+b%26c");
    EXPECT_EQ(URL_Decode(coded, 7), 5);
    EXPECT_STREQ(coded, "a b&c");
    EXPECT_EQ(URL_Encode(std::string(40, '&').c_str(), 40, coded, sizeof coded), 20);
    EXPECT_EQ(std::string_view(coded).size(), 60u);
}

TEST(SdkText, SymbolsAndFileNames)
{
    std::string refused;
    for (char c = 1; c < 127; ++c) {
        if (CheckSpecialSymbol(&c, 1) != 0)
            refused += c;
    }
    // The loop collects in ASCII order, so the expected characters must be in that order too.
    EXPECT_EQ(refused, R"("#%'()*+,-./:;<>?@\^_`{|})");
    EXPECT_EQ(htoi("fE"), 0xFE);
    EXPECT_EQ((std::string{char_to_hex(9), char_to_hex(10), char_to_hex(15)}), "9AF");
    EXPECT_TRUE(is_alpha_number_char('z') && !is_alpha_number_char(0xE4));
    EXPECT_EQ(GenBrandInfo(7), 0);
    errno = EPIPE;
    EXPECT_EQ(GetLastErr(), EPIPE);
    EXPECT_STREQ(SearchFileName("/a/b\\c.bin"), "c.bin");
    EXPECT_STREQ(SearchFileName("c.bin"), "c.bin");
    EXPECT_EQ(SearchFileName(nullptr), nullptr);
}

TEST(SdkText, NameServersAreTheFirstTwoEntriesThatAreNotComments)
{
    const struct {
        std::string file;
        const char* first;
        const char* second;
    } cases[] = {
        {"nameserver 10.0.0.1\nnameserver\t10.0.0.2 # b\nnameserver 10.0.0.3\n", "10.0.0.1", "10.0.0.2"},
        {"# nameserver 10.0.0.9\n;" + std::string(600, 'x') + "\nnameserver 10.0.0.1", "10.0.0.1", ""},
        {"nameserver ::1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\n", "", "10.0.0.2"},
        {"nameserver 999.1.1.1\nsearch lan\n", "", ""},
    };
    const Qiv::Test::CTempDir folder;
    for (const auto& entry : cases) {
        Qiv::Test::WriteFile(folder / "resolv.conf", AsBytes(entry.file));
        char first[kAddressTextSize] = "";
        char second[kAddressTextSize] = "";
        EXPECT_EQ(GetDDnsServer(first, second, (folder / "resolv.conf").c_str()), *entry.first || *entry.second);
        EXPECT_STREQ(first, entry.first);
        EXPECT_STREQ(second, entry.second);
    }
}

TEST(Time, TheZoneOffsetIsPositiveEastOfGreenwich)
{
    // In a TZ value the sign is reversed, so -5:30 means 5.5 hours east, or 19800 seconds: 1000
    // becomes 20800.
    const Qiv::Test::CScopedSetting zone("TZ", "IST-5:30");
    EXPECT_EQ(CTime::UTC2Localtime(1000), 20800u);
    EXPECT_EQ(CTime::Localtime2UTC(20800), 1000u);
    EXPECT_NEAR(CTime::GetLocalTime_Ms() / 1000.0, time(nullptr) + 19800, 60);
    EXPECT_NEAR(CTime::GetLocalTime_S(), time(nullptr) + 19800, 60);
}

TEST(Settings, AnEmptyOriginListIsNotAnUnsetOne)
{
    using Origins = std::optional<std::vector<std::string>>;
    // std::in_place makes an optional that holds an empty list, which differs from std::nullopt.
    // Blanks round an entry and the empty entry after the last comma are dropped.
    const std::pair<const char*, Origins> cases[] = {{"http://a, http://b:8 ,", Origins({"http://a", "http://b:8"})},
                                                     {"", Origins(std::in_place)},
                                                     {nullptr, std::nullopt}};
    for (const auto& [value, expected] : cases) {
        const Qiv::Test::CScopedSetting origins("QIV_ALLOWED_ORIGINS", value);
        EXPECT_EQ(Settings::Get().allowedOrigins, expected);
    }
}
