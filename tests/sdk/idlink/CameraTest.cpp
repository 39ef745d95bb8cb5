// The stand-in camera, reached by its UID through the SDK's C interface.
#include "base/Text.h"
#include "idlink/fixture/StandInIdLink.h"
#include "idlink/idlink.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "support/Async.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/SdkSession.h"

namespace Qiv::Test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGetName = "cmd=getDevName";

struct CCameraByUid {
    explicit CCameraByUid(std::string_view cameraArguments = "", std::string_view serviceArguments = "")
        : service(serviceArguments), sdk(cameraArguments), device(kIdLinkUid, BridgeTo(sdk.camera.WebPort()))
    {
        sdk.camera.Run(Format("uid = '%sTAIL'", kIdLinkUid));
        UseUid(std::string(kIdLinkUid) + "ABCD");
        Clock::Advance(2s); // The LAN search's head start.
    }
    ~CCameraByUid() { sdk.Use(0); }

    void UseUid(const std::string& uid, const char* mac = "", const char* password = CStandInCamera::kPassword)
    {
        sdk.Use(QivSdk_Create3("", "", uid.c_str(), CStandInCamera::kUser, password, 0, 0, 0, 0, mac, QIVIPC_H264,
                               QIVCNTYPE_P2P, QIVSTREAM_MAIN));
    }

    // Lets the LAN search find the camera, or forget it.
    void SetHeard(bool isHeard)
    {
        sdk.camera.Run(isHeard ? "discoverable = True" : "discoverable = False");
        ASSERT_TRUE(WaitUntil([&] {
            Clock::Advance(100ms);
            return QivSdk::CDevSearch::GetInstance()->GetNodes().empty() != isHeard;
        }));
    }

    // Waits until the SDK has logged in again by itself, with this many IDLINK sessions open.
    bool Recovers(int sessions)
    {
        return WaitUntil([&] {
            Clock::Advance(20ms);
            return device.SessionsOpen() == sessions && sdk.camera.Run("sessions") == "1" &&
                   sdk.Cgi(kGetName).find("Stand-in") != std::string::npos;
        });
    }

    CStandInIdLinkService service;
    CSdkSession sdk;
    CRdtDevice device;
};

void ExpectVideoIntact(CCameraByUid& test)
{
    const Clip clip = MakeClip({.frames = 20, .kilobitRate = 2000});
    test.sdk.camera.Run("autoplay = False");
    ASSERT_EQ(QivSdk_OpenVideo(test.sdk.handle, QIVSTREAM_MAIN, kLong), QIVCMDRET_OK);

    Bytes stream;
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        test.sdk.camera.Run(
            Format("send_video(%s, key=%d, index=%zu)", PyBytes(clip.frames[i].data).c_str(), clip.frames[i].key, i));
        const Bytes record = test.sdk.NextVideo();
        stream.insert(stream.end(), record.end() - std::ssize(clip.frames[i].data), record.end());
    }
    const CTempDir folder;
    WriteFile(folder / "received.h264", stream);
    EXPECT_EQ(PictureHashes(folder / "received.h264"), clip.hashes);
}

TEST(CameraByUid, LogsInAnswersAndStreamsOverAPunchedPath)
{
    CCameraByUid test;
    ASSERT_EQ(test.sdk.Login(), QIVCMDRET_OK);
    EXPECT_NE(test.sdk.Cgi(kGetName).find("<devName>Stand-in</devName>"), std::string::npos);
    ExpectVideoIntact(test);

    test.sdk.Use(0);
    EXPECT_TRUE(WaitUntil([&] { return test.device.SessionsOpen() == 0; }));
    EXPECT_EQ(test.device.SessionsAccepted(), 1);
}

TEST(CameraByUid, StaysEncryptedOverARelayAndAfterAReconnect)
{
    CCameraByUid test("encrypted=True, shared_key=True", "introduces=False");
    ASSERT_EQ(test.sdk.Login(), QIVCMDRET_OK);
    test.device.CloseSessions();
    ASSERT_TRUE(WaitUntil([&] { return test.Recovers(1) && test.device.SessionsAccepted() == 2; }));
    ExpectVideoIntact(test);
    EXPECT_EQ(test.sdk.camera.Run("len(commands('getSWFlag')), len(payloads(600))"), "(2, 2)");
}

TEST(CameraByUid, WrongPasswordIsRefusedByTheProbe)
{
    CCameraByUid test;
    test.UseUid(kIdLinkUid, "", "wrong");
    EXPECT_EQ(test.sdk.Login(), QIVCMDRET_DEV_REFUSED_2);
}

TEST(CameraByUid, SwitchesToTheLanAndBack)
{
    CCameraByUid test;
    ASSERT_EQ(test.sdk.Login(), QIVCMDRET_OK);
    test.SetHeard(true);
    test.device.CloseSessions();
    ASSERT_TRUE(test.Recovers(0));
    EXPECT_EQ(test.sdk.camera.Run("requests[-1].road"), "http");

    // Still heard: the next session is on the LAN too.
    const int accepted = test.device.SessionsAccepted();
    test.sdk.camera.Run("kill(); restart()");
    ASSERT_TRUE(test.Recovers(0));
    EXPECT_EQ(test.device.SessionsAccepted(), accepted);

    test.SetHeard(false);
    test.sdk.camera.Run("kill(); restart()");
    ASSERT_TRUE(test.Recovers(1));
    EXPECT_NE(test.sdk.camera.Run("requests[-1].road"), "http");
    ExpectVideoIntact(test);
}

TEST(CameraByUid, CameraWithAnIdIsSoughtOnTheLanByThatAlone)
{
    CCameraByUid test;
    test.SetHeard(true);
    test.UseUid("ANOTHER0000000000000", "00626E4A1B2C");
    ASSERT_EQ(test.sdk.Login(), QIVCMDRET_OK);
    EXPECT_EQ(test.device.SessionsAccepted(), 0);

    test.UseUid(kIdLinkUid, "00626E000000");
    ASSERT_EQ(test.sdk.Login(), QIVCMDRET_OK);
    EXPECT_EQ(test.device.SessionsAccepted(), 1);
}

TEST(CameraByUid, SurvivesARestartOfTheLibrary)
{
    CCameraByUid test;
    ASSERT_EQ(test.sdk.Login(), QIVCMDRET_OK);
    for (int restarts = 1; restarts <= 2; ++restarts) {
        ASSERT_EQ(QivSdk_ReInitP2P(), 1);
        ASSERT_TRUE(test.Recovers(1));
        EXPECT_EQ(test.device.SessionsAccepted(), 1 + restarts);
    }
}

TEST(CameraByUid, ReleaseAndRestartBreakOffAConnect)
{
    CCameraByUid test("", "deaf_tcp=True");
    test.service.Run("deaf_udp = {0x0211}");
    auto login = Start([&] { return test.sdk.Login(100 * kLong); });
    test.service.Await("count(0x0211) > 0");
    EXPECT_EQ(QivSdk_ReInitP2P(), 1);
    test.service.Await("len({peer.address for _, _, peer in heard[0x0211] if not peer.over_tcp}) == 2");
    QivSdk_Release(test.sdk.handle);
    EXPECT_NE(login.get(), QIVCMDRET_OK);
    EXPECT_EQ(IDLINK_Get_SessionID(), 0);

    QivSdk_DeInit();
    EXPECT_EQ(IDLINK_Get_SessionID(), -12);
    EXPECT_EQ(QivSdk_ReInitP2P(), 0);
    EXPECT_EQ(QivSdk_Init(), 1);
}

} // namespace
} // namespace Qiv::Test
