/*
 * Checks that ReplaceFile swaps in the whole new content or leaves the old content readable, with
 * no extra file beside it.
 */
#include "base/File.h"

#include "support/CFileSizeLimit.h"
#include "support/Files.h"

#include <gtest/gtest.h>

namespace Qiv::Test {
namespace {

TEST(File, IsReplacedWholeOrLeftAsItWas)
{
    const CTempDir folder;
    const std::string path = folder / "file";
    EXPECT_TRUE(ReplaceFile(path, AsBytes("the first content")));
    EXPECT_TRUE(ReplaceFile(path, AsBytes("second")));
    bool replaced = false;
    {
        // The 27 characters below exceed this limit of 10, which ends with the block, before the
        // file is read back.
        const CFileSizeLimit fullDisk(10);
        replaced = ReplaceFile(path, AsBytes("more than there is room for"));
    }
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(ReplaceFile(folder / "missing/file", {}));
    EXPECT_EQ(AsText(ReadFile(path)), "second");
    EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(folder.Path())), 1) << "a draft was left";
}

} // namespace
} // namespace Qiv::Test
