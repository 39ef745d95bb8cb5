// The SDK as a C program sees it.
#include "support/Files.h"
#include "support/StandInCamera.h"

#include <gtest/gtest.h>

namespace Qiv::Test {
namespace {

TEST(CInterface, LinksEveryExport)
{
    constexpr int kTypedCommandExports = 216;
    EXPECT_GT(std::stoi(RunCommand({ProgramPath("sdk-exports")})), kTypedCommandExports);
}

std::string RunExample(const CStandInCamera& camera)
{
    return RunCommand(
        {ProgramPath("sdk-example"), "127.0.0.1", std::to_string(camera.WebPort()), CStandInCamera::kUser}, "secret\n");
}

TEST(CInterface, RunsTheExampleOfTheGuide)
{
    // As it comes, the stand-in tells its name and firmware, as a camera would.
    EXPECT_NE(RunExample(CStandInCamera()).find("Stand-in, firmware 2.14.1.7\n"), std::string::npos);

    CStandInCamera camera("encrypted=True");
    camera.Run("settings['DevInfo'] = dict(devName='Front%20Door', firmwareVer='2.1')");
    camera.Run("settings['OSDSetting'] = dict(isEnableTimeStamp=0, isEnableDevName=1, dispPos=3)");
    const std::string output = RunExample(camera);

    for (const char* line : {"Front Door, firmware 2.1\n", "first picture: 320x180\n"})
        EXPECT_NE(output.find(line), std::string::npos) << output;
    // With the SDK's log silenced, the P2P transport's start goes nowhere either.
    EXPECT_EQ(output.find("pj_p2p_init"), std::string::npos) << output;
    EXPECT_EQ(camera.Run("commands('setOSDSetting')"),
              "cmd=setOSDSetting&isEnableTimeStamp=1&isEnableDevName=1&dispPos=3&isEnableOSDMask=-1"
              "&isEnableTempAndHumid=-1");
}

} // namespace
} // namespace Qiv::Test
