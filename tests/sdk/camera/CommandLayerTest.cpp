// What the command layer offers beyond the C interface.
#include "Helpers.h"

#include "sdk/api/Call.h"
#include "sdk/camera/commands/CApiImplTarvel.h"
#include "sdk/camera/device/CApiImpl.h"
#include "sdk/camera/protocol/CIPCFactory.h"
#include "sdk/registry/CHandlePin.h"
#include "support/CFileSizeLimit.h"
#include "support/Files.h"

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
    // The callback collects codes from the start, so the check after Reconnect() also shows that
    // nothing was reported earlier.
    layer.SetUsrInfo(info, {}, [&](uint32_t code) { codes.push_back(code); });

    layer.SetUsrNameAndPwd("admin", "secret");
    layer.SwitchStream(2);
    EXPECT_EQ(layer.CompareUsrInfo("admin", "secret"), 1);
    EXPECT_EQ(layer.CompareUsrInfo("admin", "Secret"), 0);
    ASSERT_EQ(layer.Login(nullptr, kLong), 0);
    // Overwrites info with the layer's own record, where the address given as ip now stands as
    // url.
    ASSERT_EQ(layer.GetUsrInfo(&info), 0);
    EXPECT_STREQ(info.url, "127.0.0.1");
    EXPECT_EQ(info.connectType, 0) << "the road is in the record";

    Numbers ids;
    // Takes events until the queue reports that it has none, and keeps their order for the
    // comparison.
    for (QIVEVET_DATA event; layer.GetEvent(&event) == 0;)
        ids.push_back(event.id);
    EXPECT_EQ(ids, (Numbers{9, 6, 5, 3, 4, 7, 11, 1024})) << "neither stream's events";

    layer.Reconnect();
    EXPECT_EQ(codes, std::vector<uint32_t>{0xff000004});
    EXPECT_EQ(layer.GetHandleState(kDispatcherApp, nullptr), 1);

    // The camera takes the command but never answers, so it is still running when the release
    // comes.
    camera.Run("fault('logOut', drop=True)");
    auto running = Start([&] { return layer.LogOutCGI(kLong, "admin", nullptr); });
    camera.Await("commands('logOut')");
    layer.Release();
    // A second release has to do no harm.
    layer.Release();
    // The command that was under way ends with another code than the calls made after the release,
    // which get 0xfd00000.
    EXPECT_EQ(running.get(), 0xfe00000);
    QIVEVET_DATA event;
    EXPECT_EQ(layer.GetEvent(&event), 0xfd00000);
    EXPECT_EQ(layer.LogOutCGI(kLong, "admin", nullptr), 0xfd00000);
    camera.Await("not links");
}

TEST(CommandLayer, SendsNothingOnceItsReleaseIsNoticed)
{
    QivSdk_SetLogLevel(0);
    CStandInCamera camera("encrypted=True");
    CApiImplTarvel layer;
    Protocol::tagUsrInfo info{.ip = "127.0.0.1", .ipWebPort = camera.WebPort(), .connectType = QIVCNTYPE_IP};
    layer.SetUsrInfo(info, {}, [](uint32_t) {});
    layer.SetUsrNameAndPwd("admin", "secret");
    ASSERT_EQ(layer.Login(nullptr, kLong), 0);
    // Forgets the frames of the login, so that the check below sees only what is sent from here
    // on.
    camera.Run("frames.clear()");

    // This only announces the release. Calls between it and Release() are turned away with a code
    // of their own, by CGI, by command and for video alike.
    layer.WillBeRelease();
    char reply[2048];
    int length = sizeof reply;
    EXPECT_EQ(layer.CallCGIRaw("cmd=rebootSystem", reply, &length, kLong), 0xff00000);
    EXPECT_EQ(layer.RebootSystem(kLong), 0xff00000);
    EXPECT_EQ(layer.OpenVideo(QIVSTREAM_MAIN, nullptr, kLong), 0xff00000);
    EXPECT_EQ(camera.Run("[f.command for f in frames if f.command != 1001]"), "") << "all but heartbeats";
    layer.Release();
}

TEST(Factory, ARefusalLeavesItsMarkInTheRecord)
{
    using Protocol::CIPCFactory;
    QivSdk_SetLogLevel(0);
    Protocol::CSharedUsrInfo info;
    for (const QIVDEV_TYPE type : {QIVIPC_H265, QIVIPC_MJ})
        EXPECT_EQ(CIPCFactory::CreateProtocolWork(type, QIVCNTYPE_IP, info, {}), nullptr);
    EXPECT_EQ(info.Get().connectType, QIVCNTYPE_IP);
    info.Update([](Protocol::tagUsrInfo& record) { record = {.uid = "Q2345678901234567V"}; });
    EXPECT_EQ(CIPCFactory::CreateProtocolWork(QIVIPC_H264, QIVCNTYPE_P2P, info, {}), nullptr);
    // The refusal still rewrote the uid: of the 18 characters the first and the last four are
    // gone, which leaves 13.
    EXPECT_STREQ(info.Get().uid, "2345678901234");
}

TEST(Device, ReportsARecordingThatRunsOutOfSpace)
{
    CSdkSession session;
    const CTempDir folder;
    // Only the pictures sent below arrive, with the sizes and times given there.
    session.camera.Run("autoplay = False");
    ASSERT_EQ(session.Login(), 0);
    ASSERT_EQ(QivSdk_OpenVideo(session.handle, QIVSTREAM_MAIN, kLong), 0);
    // The pin gives access to the device behind the handle, for calls that are made on it
    // directly.
    const CHandlePin<CApiImpl> device(session.handle, DEVTYPE_IPC);
    ASSERT_EQ(device->StartRecord2(QIVRECORDTYPE_AVI, (folder / "a.avi").c_str(), 10), 0);
    session.camera.Run("send_video(bytes(10240), time_ms=1000)");
    session.AwaitEvent(RECORD_NO_ENOUGE_SPACE);
    // Set only after the first event, which thus comes without a failed write. The next picture
    // has 200000 bytes and cannot fit in a file held to 100000.
    const CFileSizeLimit fullDisk(100'000);
    session.camera.Run("send_video(bytes(200000), time_ms=1040)");
    session.AwaitEvent(RECORD_WRITE_ERROR);
    device->StopRecord();
}

// Whatever throws on the way to a camera, the C caller gets the result of a reply that cannot be read.
TEST(CommandLayer, AnExceptionOnTheWayGivesTheResultOfAnUnreadableReply)
{
    QivSdk_SetLogLevel(0);
    QivSdk_Init();
    // The test never logs in; it needs a valid handle, not a camera.
    const QIVHANDLE handle = QivSdk_Create3("127.0.0.1", "", "", "admin", "secret", 1, 1, 0, 0, "", QIVIPC_H264,
                                            QIVCNTYPE_IP, QIVSTREAM_MAIN);
    ASSERT_NE(handle, 0u);
    // The exception must be caught inside WithCamera() and become a result, as a C caller could
    // not handle it.
    const int result = WithCamera("test", handle, [](CApiImpl&) -> int { throw std::length_error("too long"); });
    EXPECT_EQ(result, QIVCMDRET_REPLY_UNREADABLE);
    QivSdk_Release(handle);
}

} // namespace
} // namespace Qiv::Test
