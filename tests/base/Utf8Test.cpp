/*
 * Checks that strict conversion refuses ill-formed text, and that repair replaces it.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace Qiv {
namespace {

TEST(Utf8, ConvertsCharactersOfEveryLength)
{
    EXPECT_EQ(DecodeUtf8("aé录😀"), L"aé录😀");
    EXPECT_EQ(EncodeUtf8(L"aé录😀"), "aé录😀");
    EXPECT_EQ(EncodeUtf8(std::wstring(1, 0xd800)), std::nullopt);
}

TEST(Utf8, IllFormedBytesAreRefusedOrReplacedWithoutHarmToTheirNeighbours)
{
    // Each bad byte gets its own replacement character, including those of an overlong form (c0
    // af), a surrogate (ed a0 80) and a value above U+10FFFF (f4 90 80 80).
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xe9</a>", "caf\ufffd</a>"},       {"\x80é", "\ufffdé"},
        {"é\xe5\xbd", "é\ufffd\ufffd"},         {"\xc0\xaf", "\ufffd\ufffd"},
        {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"}, {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
    };
    for (const auto& [text, repaired] : cases) {
        EXPECT_EQ(DecodeUtf8(text), std::nullopt) << repaired;
        EXPECT_EQ(RepairUtf8(text), repaired);
    }
}

} // namespace
} // namespace Qiv
