/*
 * Feeds CQivParseXml replies as text and as files, and reads values back by element name. A parse
 * returns 1 or 0, and a lookup after a failed parse throws, while a name that is not found gives
 * "-1". The cases centre on cut, rootless and overly deep input.
 */
#include "sdk/net/CQivParseXml.h"
#include "support/Files.h"

#include <gtest/gtest.h>

namespace {

TEST(Xml, ReadsTheRootsOwnChildren)
{
    CQivParseXml xml;
    ASSERT_EQ(xml.ParseStr(" \r\n<CGI_Result><result>0</result><result>1</result><name> a  &amp; b </name>"
                           "<empty></empty><closed/><outer><inner>2</inner></outer></CGI_Result>"),
              1);
    // The first of two equal names wins, blanks are trimmed and runs of them become one, and names
    // are case-sensitive. "inner" is a grandchild of the root, so it is not found.
    const std::pair<const char*, const char*> cases[] = {{"result", "0"}, {"name", "a & b"}, {"empty", ""},
                                                         {"closed", ""},  {"outer", ""},     {"inner", "-1"},
                                                         {"Result", "-1"}};
    for (const auto& [name, value] : cases)
        EXPECT_EQ(xml.GetValueByName(name), value) << name;
    EXPECT_THROW(xml.GetValueByName(nullptr), std::runtime_error);

    // Text cut in the middle of a tag still counts as parsed, with the children before the cut
    // readable. ParseFile refuses such a file.
    ASSERT_EQ(xml.ParseStr("<CGI_Result><result>-3</result><na"), 1);
    EXPECT_EQ(xml.GetValueByName("result"), "-3");
}

TEST(Xml, RefusesTextWithoutARootAndNestingThatWouldOverflowTheStack)
{
    std::string nested;
    for (int i = 0; i < 87000; ++i)
        nested += "<a>";

    CQivParseXml xml;
    for (const char* text :
         {"", "no element", "<!-- nor here -->", nested.c_str(), static_cast<const char*>(nullptr)}) {
        // Parsed first so that the throw below proves that a failed parse also drops the earlier
        // document.
        ASSERT_EQ(xml.ParseStr("<a><b>1</b></a>"), 1);
        EXPECT_EQ(xml.ParseStr(text), 0);
        EXPECT_THROW(xml.GetValueByName("b"), std::runtime_error);
    }
    // Each "<a>" takes 3 bytes, so this is 4096 levels, which are accepted; the 87000 above are
    // not.
    EXPECT_EQ(xml.ParseStr(nested.substr(0, 3 * 4096).c_str()), 1);
}

TEST(Xml, ReadsNothingBehindAReplyThatWasCutInsideACharacter)
{
    using namespace std::string_literals;
    // Each lead byte announces a character of 2, 3 or 4 bytes, but the text ends at the NUL behind
    // it. A parser that skipped the announced length would step over the end and find "secret" in
    // the memory after it.
    for (const std::string& rest : {"\xC3\0"s, "\xE4\0.."s, "\xF0\0..."s}) {
        const std::string memory = "<?xml version='1.0'?><a><b>1</b><name>" + rest + "</name><secret>2</secret></a>";
        CQivParseXml xml;
        ASSERT_EQ(xml.ParseStr(memory.c_str()), 1);
        EXPECT_EQ(xml.GetValueByName("b"), "1");
        EXPECT_EQ(xml.GetValueByName("secret"), "-1");
    }
}

TEST(Xml, ReadsAFile)
{
    const Qiv::Test::CTempDir folder;
    const std::string path = folder / "reply.xml";
    CQivParseXml xml;
    EXPECT_EQ(xml.ParseFile(nullptr), 0);
    EXPECT_EQ(xml.ParseFile(path.c_str()), 0);
    for (const char* useless : {"<a><b>1</b", "<!-- no element -->"}) {
        Qiv::Test::WriteFile(path, Qiv::AsBytes(useless));
        EXPECT_EQ(xml.ParseFile(path.c_str()), 0) << useless;
    }
    Qiv::Test::WriteFile(path, Qiv::AsBytes("<a><b>1</b></a>"));
    ASSERT_EQ(xml.ParseFile(path.c_str()), 1);
    EXPECT_EQ(xml.GetValueByName("b"), "1");
}

} // namespace
