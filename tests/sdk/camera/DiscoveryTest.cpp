#include "sdk/camera/protocol/CDevSearch.h"
#include "support/StandInCamera.h"

#include <gtest/gtest.h>

namespace QivSdk {
namespace {

using namespace std::chrono_literals;
using Qiv::Test::CStandInCamera;
using Qiv::Test::WaitUntil;

TEST(Discovery, Lists)
{
    CStandInCamera camera("discoverable=True, media_port=0, uid='ABC'");
    CDevSearch* search = CDevSearch::GetInstance();
    ASSERT_TRUE(WaitUntil([&] { return search->GetNodes().size() == 1; }));
    const QIVDISCOVERY_NODE node = search->GetNodes()[0];
    EXPECT_STREQ(node.mac, "00626E4A1B2C");
    EXPECT_EQ(AddressText(node), "127.0.0.1");
    EXPECT_EQ(int{node.webPort}, camera.WebPort());
    EXPECT_EQ(int{node.mediaPort}, camera.MediaPort());
    camera.Run("kill()");
    Qiv::Clock::Advance(9s);
    EXPECT_TRUE(search->GetNodes().empty());
    CDevSearch::ReleaseInstance();
}

} // namespace
} // namespace QivSdk
