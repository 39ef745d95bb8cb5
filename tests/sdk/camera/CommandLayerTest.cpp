// What the command layer offers beyond the C interface.
#include "Helpers.h"

#include "sdk/camera/commands/CApiImplTarvel.h"

namespace Qiv::Test {
namespace {

using namespace QivSdk;

TEST(CommandLayer, KeepsItsRecordAndOutlivesItsProtocolObject)
{
    QivSdk_SetLogLevel(0);
    CStandInCamera camera("encrypted=True");
    CApiImplTarvel layer;
    std::vector<uint32_t> codes;
    Protocol::tagUsrInfo info{.ip = "127.0.0.1", .ipWebPort = camera.WebPort(), .connectType = QIVCNTYPE_IP};
    layer.SetUsrInfo(info, {}, [&](uint32_t code) { codes.push_back(code); });

    layer.SetUsrNameAndPwd("admin", "secret");
    layer.SwitchStream(2);
    EXPECT_EQ(layer.CompareUsrInfo("admin", "secret"), 1);
    EXPECT_EQ(layer.CompareUsrInfo("admin", "Secret"), 0);
    ASSERT_EQ(layer.Login(nullptr, kLong), 0);
    ASSERT_EQ(layer.GetUsrInfo(&info), 0);
    EXPECT_STREQ(info.url, "127.0.0.1");
    EXPECT_EQ(info.connectType, 0) << "the road is in the record";

    Numbers ids;
    for (QIVEVET_DATA event; layer.GetEvent(&event) == 0;)
        ids.push_back(event.id);
    EXPECT_EQ(ids, (Numbers{9, 6, 5, 3, 4, 7, 11, 1024})) << "neither stream's events";

    layer.Reconnect();
    EXPECT_EQ(codes, std::vector<uint32_t>{0xff000004});
    EXPECT_EQ(layer.GetHandleState(kDispatcherApp, nullptr), 1);

    camera.Run("fault('logOut', drop=True)");
    auto running = InBackground([&] { return layer.LogOutCGI(kLong, "admin", nullptr); });
    camera.Await("commands('logOut')");
    layer.Release();
    layer.Release();
    EXPECT_EQ(running.get(), 0xfe00000);
    QIVEVET_DATA event;
    EXPECT_EQ(layer.GetEvent(&event), 0xfd00000);
    EXPECT_EQ(layer.LogOutCGI(kLong, "admin", nullptr), 0xfd00000);
    camera.Await("not links");
}

} // namespace
} // namespace Qiv::Test
