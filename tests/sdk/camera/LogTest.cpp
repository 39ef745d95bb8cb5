// The SDK's log, which the P2P transport writes into too.
#include "base/Bytes.h"
#include "qiv/sdk.h"
#include "support/Files.h"

#include <gtest/gtest.h>

namespace Qiv::Test {
namespace {

// The transport starts before a program can lower its level: its start goes to the SDK's log, at the SDK's level, and
// not to the program's own output.
TEST(SdkLog, TellsOfTheStartOfTheP2pTransport)
{
    QivSdk_DeInit(); // whatever a test before this one left running
    const CTempDir folder;
    const std::filesystem::path log = folder / "sdk.log";
    QivSdk_SetLogPath(log.c_str(), 1);
    QivSdk_SetLogLevel(3);
    QivSdk_Init();
    QivSdk_SetLogLevel(0);
    QivSdk_SetLogPath("", 0);
    QivSdk_DeInit();

    const Bytes bytes = ReadFile(log);
    const std::string_view text = AsText(bytes);
    for (const std::string_view piece : {"pj_p2p_init begin,version:", "pj_p2p_init end"}) {
        const size_t at = text.find(piece);
        ASSERT_NE(at, std::string_view::npos) << piece << " in\n" << text;
        const std::string_view line = text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at));
        EXPECT_NE(line.find("[INFO   ] "), std::string_view::npos) << line;
    }
}

} // namespace
} // namespace Qiv::Test
