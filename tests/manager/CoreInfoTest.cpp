#include "manager/CCoreInfo.h"
#include "websocket/CWebSocket.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreInfo, ARecordGoesOnlyWithItsOwnCoreOrRequest)
{
    const auto page = std::make_shared<CWebSocket>(16);
    CCoreInfo cores;
    _CORE_INFO_ found;

    cores.Add({0, page, 7});
    cores.Assign(7, 6100);
    cores.Add({0, page, 7});
    cores.Withdraw(7, page.get());
    cores.Forget(page.get());
    cores.Delete(7, 6200);
    cores.Delete(8, 6100);
    ASSERT_TRUE(cores.Find(7, &found));
    EXPECT_EQ(found.port, 6100u);
    EXPECT_FALSE(cores.Find(0x100000007, &found));

    cores.Delete(7, 6100);
    EXPECT_FALSE(cores.Find(7, &found));
}

TEST(CoreInfo, TheRecordOfACrashedCoreGoesWhenItsPortIsUsedAgain)
{
    CCoreInfo cores;
    for (const uint32_t group : {7, 8}) {
        cores.Add({0, {}, group});
        cores.Assign(group, 6100);
    }
    _CORE_INFO_ found;
    EXPECT_FALSE(cores.Find(7, &found));
    EXPECT_TRUE(cores.Find(8, &found));
}

} // namespace
