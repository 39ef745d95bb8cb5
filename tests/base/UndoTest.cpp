// The tests' own means of leaving nothing behind, which every test that changes its namespace relies on.
#include "support/CUndo.h"

#include <gtest/gtest-spi.h>

namespace {

TEST(Undo, OneThatFailsFailsItsTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            const Qiv::Test::CUndo undo({"sh", "-c", "exit 3"});
        },
        "could not undo: sh -c exit 3: sh exited with 3");
}

} // namespace
