// The SDK's road to a camera over the P2P transport.
#include "sdk/camera/Helpers.h"

#include "base/Text.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "sdk/camera/protocol/CIPCFactory.h"
#include "sdk/camera/protocol/CTarvelProtocolVX.h"
#include "sdk/camera/protocol/CVX.h"
#include "support/CScopedSetting.h"
#include "support/CWire.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/StandInP2p.h"

#include <sys/socket.h>

#include <sstream>

namespace Qiv::Test {
namespace {

using namespace QivSdk::Protocol;

// The service and the device know the camera by these 20 characters, and the record is expected to
// hold them too once a protocol has taken the longer uid.
constexpr const char* kShortUid = "ABCDEFGHIJ0123456789";
constexpr int kDispatchFailed = -1273;

// With the marker of this road, and the area that chooses the dispatch servers.
std::string Uid(char area = '3')
{
    // The default area gives ABCDEFGHIJ0123456789ZV3Z, 24 characters.
    return Format("%sZV%cZ", kShortUid, area);
}

// The set-up first gives the LAN search two seconds.
void SkipLanSearch()
{
    // Both set-ups call this before they create the handle or the protocol object, so a test does
    // not sit the search out in real time.
    Clock::Advance(2s);
}

// The service is the first base, so it is constructed before the session and destroyed after it.
// The device is a member and goes before either.
class CameraByUid : public CStandInP2pService, public CBothRoads {
protected:
    explicit CameraByUid(int family = AF_INET) : CStandInP2pService({}, family) {}

    void SetUp() override
    {
        QivSdk_SetP2PLogLevel(0);
        SkipLanSearch();
        // Address and ports stay empty and zero, which leaves the uid as the one thing that names
        // the camera.
        Use(QivSdk_Create3("", "", Uid().c_str(), CStandInCamera::kUser, CStandInCamera::kPassword, 0, 0, 0, 0, "",
                           QIVIPC_H264, QIVCNTYPE_P2P, QIVSTREAM_MAIN));
        m_device.emplace(kShortUid, camera.WebPort());
    }

    void ExpectPicturesStreamed();

    // Optional, so that a test can take the device away and bring another up under the same uid.
    std::optional<CP2pDevice> m_device;
};
QIV_ON_BOTH_ROADS(CameraByUid);

// The dispatch servers, the P2P server and so ICE and the stream on IPv6.
class CameraByUidOverIpv6 : public CameraByUid {
protected:
    CameraByUidOverIpv6() : CameraByUid(AF_INET6) {}
};
QIV_ON_BOTH_ROADS(CameraByUidOverIpv6);

TEST_P(CameraByUid, LogsInAndStreamsTheCamerasPictures)
{
    ExpectPicturesStreamed();
}

TEST_P(CameraByUidOverIpv6, LogsInAndStreamsTheCamerasPictures)
{
    ExpectPicturesStreamed();
}

// Shared by the IPv4 and the IPv6 fixture. It gathers the payload of 30 records and compares
// hashes of the pictures in it with those of the clip as the camera holds it.
void CameraByUid::ExpectPicturesStreamed()
{
    // Without looping, the clip ends after 30 pictures, so this number has to match the reads and
    // the hash count below.
    camera.Run("clip = Clip.generate('h264', fps=100, frames=30, gop=10); loop = False");
    ASSERT_EQ(Login(), 0);
    EXPECT_TRUE(Contains(Cgi("cmd=getDevName"), "<devName>Stand-in</devName>"));

    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    Bytes received;
    for (int n = 0; n < 30; ++n) {
        const Bytes record = NextVideo();
        const ByteView data = MediaRecord::Parse(record).value().data;
        received.insert(received.end(), data.begin(), data.end());
    }
    const CTempDir folder;
    WriteFile(folder / "sent.h264", camera.RunForBytes("clip.stream"));
    WriteFile(folder / "received.h264", received);
    // Checked apart from the comparison, because two equally short or empty lists would also be
    // equal.
    EXPECT_EQ(PictureHashes(folder / "received.h264").size(), 30u);
    EXPECT_EQ(PictureHashes(folder / "received.h264"), PictureHashes(folder / "sent.h264"));
}

TEST_P(CameraByUid, RebuildsACutTunnel)
{
    ASSERT_EQ(Login(), 0);
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    // A first picture shows that the stream runs before the tunnel is cut.
    NextVideo();

    m_device->Leave();
    // The loss has to be noticed first. Otherwise the wait for QIVSTATE_ONLINE below could be met
    // by the session that was just cut.
    ASSERT_TRUE(WaitUntil([&] { return StateOf(handle) != QIVSTATE_ONLINE; }));
    m_device.emplace(kShortUid, camera.WebPort());
    ASSERT_TRUE(WaitUntil([&] {
        // Each poll moves the test clock a little, so that timed steps of the reconnect come due.
        Clock::Advance(5ms);
        return StateOf(handle) == QIVSTATE_ONLINE;
    }));
    // The test opens the video once, so the streaming after the cut is the SDK's own doing. The
    // marked picture is sent only when the camera streams again.
    camera.Await("len(payloads(1002)) == 2 and streaming");
    camera.Run("send_video(b'after the cut', key=True)");
    // Pictures from before the cut may still be queued, so they are read and dropped until the
    // marked one comes.
    while (AsText(MediaRecord::Parse(NextVideo()).value().data) != "after the cut") {
    }
}

// The protocol object alone, so that its record can be seen.
class TunnelSetUp : public testing::Test {
protected:
    // The url is filled in beforehand, so a test that later reads an empty one knows that the
    // set-up cleared it.
    void Start(const std::string& uid)
    {
        m_record.Update([&](tagUsrInfo& info) {
            CopyText(info.uid, uid);
            CopyText(info.url, "127.0.0.1");
            CopyText(info.usr, CStandInCamera::kUser);
            CopyText(info.pwd, CStandInCamera::kPassword);
        });
        // reset() destroys the old object only after the new one has been created and started to
        // exist beside it, so a test that starts twice resets m_protocol itself first.
        m_protocol.reset(
            CIPCFactory::CreateProtocolWork(QIVIPC_H264, QIVCNTYPE_P2P, m_record, {.notify = [](auto&) {}}));
        // A failed assertion leaves this function but not the calling test, which then goes on
        // with a protocol that was never started.
        ASSERT_NE(dynamic_cast<CTarvelProtocolVX*>(m_protocol.get()), nullptr);
        m_protocol->StartWork();
    }

    // Kept apart from Start() so that a test can set up logging, devices or the LAN search between
    // the two.
    void StartSdk()
    {
        QivSdk_SetLogLevel(0);
        QivSdk_Init();
        QivSdk_SetP2PLogLevel(0);
        SkipLanSearch();
    }

    _INFO_4_APP_ Info()
    {
        _INFO_4_APP_ info{};
        EXPECT_EQ(m_protocol->GetInfo4APP(&info), 0);
        return info;
    }

    std::string Url() const { return m_record.Get().url; }

    // The protocol has to go before the SDK is shut down. The transport library must then be down
    // as well, so that no test hands a running one to the next.
    void TearDown() override
    {
        m_protocol.reset();
        QivSdk_DeInit();
        EXPECT_FALSE(p2p_is_inited());
    }

    CStandInP2pService m_service;
    // Declared before the protocol that is created with it, so the record is destroyed after it.
    CSharedUsrInfo m_record;
    std::unique_ptr<CTarvelProtocol> m_protocol;
};

TEST_F(TunnelSetUp, HasAnAddressOnlyWhileTheTunnelIsUp)
{
    StartSdk();
    Start(Uid());
    EXPECT_STREQ(m_record.Get().uid, kShortUid);
    m_service.Await(std::string("query ") + kShortUid);
    _INFO_4_APP_ info{};
    // The predicate stores what it read, so the checks below see the very values that ended the
    // wait, not a later attempt's.
    ASSERT_TRUE(WaitUntil([&] { return (info = Info()).errorCount > 0; }));
    EXPECT_EQ(Url(), "");
    // The NAT type is the last one that the process detected, here or in a test before.
    EXPECT_EQ(Numbers({info.connectKind, info.p2pMode, info.errorCount, info.errorCodes[0]}),
              Numbers({1, -1, 1, kDispatchFailed}));

    // An earlier refusal does not stick.
    CStandInCamera camera;
    CP2pDevice device(kShortUid, camera.WebPort());
    ASSERT_TRUE(WaitUntil([&] { return m_protocol->IsLoggedIn(); }));
    EXPECT_EQ(Url(), "127.0.0.1");
    // Through the tunnel both ports are the same local one. On the LAN the record holds the
    // camera's own web port instead.
    EXPECT_EQ(Numbers({m_record.Get().webPort, m_record.Get().mediaPort}), Numbers({50000, 50000}));
    // This result is dropped, since errors of the refused attempts may still be in it. The next
    // read has to count none.
    Info();
    info = Info();
    EXPECT_EQ(Numbers({info.p2pMode, info.errorCount, info.localAddrType, info.remoteAddrType}), Numbers({0, 0, 0, 0}));
    EXPECT_STREQ(info.remotePublicAddr, "127.0.0.1");
    EXPECT_GT(info.connectDone, 0);

    // Also with no session running.
    m_protocol->StopWork();
    device.Leave();
    EXPECT_TRUE(WaitUntil([&] { return Url().empty(); }));
    EXPECT_EQ(Info().errorCodes[0], -1275);
}

TEST_F(TunnelSetUp, ACameraThatCannotBeFoundIsToldOfNowAndThenAtItsLevel)
{
    const CTempDir folder;
    const std::string log = folder / "sdk.log";
    StartSdk();
    // Keeps log lines out of the test's output until the matching GetCapturedStdout() below.
    testing::internal::CaptureStdout();
    QivSdk_SetLogPath(log.c_str(), 1);
    QivSdk_SetLogLevel(4);
    const auto start = std::chrono::steady_clock::now();
    Start(Uid());
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        m_service.Await(std::string("query ") + kShortUid);
    // The division drops the remainder: 12 s give 2 periods and so allow 4 lines, the first, the
    // two periodic ones and the closing count.
    const auto periods = (std::chrono::steady_clock::now() - start) / 5s;
    // The protocol ends while the log is still open at its level, because the closing count is
    // written on the way out.
    m_protocol.reset();
    QivSdk_SetLogLevel(0);
    QivSdk_SetLogPath("", 0);
    testing::internal::GetCapturedStdout();

    // One line a cause, then one every 5 s at most, however often the set-up runs meanwhile, and the count at the end.
    const Bytes written = ReadFile(log);
    std::istringstream lines{std::string(AsText(written))};
    for (std::string line; std::getline(lines, line);) {
        const bool isSetUp = Contains(line, "CVxTunnel.cpp") || Contains(line, "CTarvelProtocolVX.cpp");
        EXPECT_FALSE(isSetUp && Contains(line, "[ERROR  ]")) << line;
    }
    const Told told = TimesTold(AsText(written), "p2p_query_dispatch_server failed,will return!");
    EXPECT_GE(told.lines, 1);
    EXPECT_LE(told.lines, 2 + periods) << "of " << kAttempts << " set-ups";
    // The last query's answer may not have come before the end.
    EXPECT_GE(told.times, kAttempts - 1);
}

TEST_F(TunnelSetUp, PrefersTheLanAndReturnsToTheTunnel)
{
    // The camera is open to the LAN search and to the tunnel at once, so the kind of connection
    // shows which one was preferred.
    CStandInCamera camera(Format("discoverable=True, uid='%s'", kShortUid));
    const CP2pDevice device(kShortUid, camera.WebPort());
    StartSdk();
    const auto awaitHeard = [](size_t count) {
        return WaitUntil([&] {
            // The search works by the test clock, so stepping it lets a camera be heard and, once
            // silent, forgotten.
            Clock::Advance(50ms);
            return QivSdk::CDevSearch::GetInstance()->GetNodes().size() == count;
        });
    };
    ASSERT_TRUE(awaitHeard(1));
    Start(Uid());
    ASSERT_TRUE(WaitUntil([&] { return m_protocol->IsLoggedIn(); }));
    EXPECT_EQ(Numbers({Info().connectKind, m_record.Get().webPort}), Numbers({0, camera.WebPort()}));

    m_protocol->StopWork();
    camera.Run("discoverable = False");
    // Work resumes only when the search has forgotten the camera, or the LAN could be chosen
    // again.
    ASSERT_TRUE(awaitHeard(0));
    m_protocol->StartWork();
    ASSERT_TRUE(WaitUntil([&] { return m_protocol->IsLoggedIn(); }));
    EXPECT_EQ(Numbers({Info().connectKind, m_record.Get().webPort}), Numbers({1, 50000}));
}

TEST_F(TunnelSetUp, KeepsTheTunnelWhileTheLanServes)
{
    CStandInCamera camera(Format("uid='%s'", kShortUid));
    const CP2pDevice device(kShortUid, camera.WebPort());
    StartSdk();
    Start(Uid());
    ASSERT_TRUE(WaitUntil([&] { return m_protocol->IsLoggedIn(); }));
    // Taken now, because the record holds the camera's web port as soon as the LAN serves.
    const uint16_t tunnelPort = m_record.Get().webPort;

    m_protocol->StopWork();
    camera.Run("discoverable = True");
    ASSERT_TRUE(WaitUntil([&] {
        Clock::Advance(50ms);
        return QivSdk::CDevSearch::GetInstance()->GetNodes().size() == 1;
    }));
    m_protocol->StartWork();
    ASSERT_TRUE(WaitUntil([&] { return m_protocol->IsLoggedIn(); }));
    ASSERT_EQ(Numbers({Info().connectKind, m_record.Get().webPort}), Numbers({0, camera.WebPort()}));

    // Connects straight to the old tunnel port, past the protocol object, which by now uses the
    // LAN.
    const CWire wire = CWire::Connect(tunnelPort);
    wire.Send("GET /cgi-bin/CGIProxy.fcgi?cmd=getSWFlag HTTP/1.1\r\n\r\n");
    const std::string reply = wire.ReadThrough("\r\n\r\n");
    EXPECT_TRUE(Contains(reply, "200 OK")) << "the tunnel still leads to the camera: " << reply;
}

// The other area's dispatch servers stand apart, where the test listens. The setting is put back once the SDK ends.
class TunnelSetUpAbroad : public TunnelSetUp {
protected:
    // A member rather than a local of the test, since TearDown() still shuts the SDK down after
    // the test's body has ended.
    const CScopedSetting m_foreign{"QIV_P2P_DISPATCH_FOREIGN", "127.0.0.1:9998"};
};

TEST_F(TunnelSetUpAbroad, AsksTheServersOfTheUidsArea)
{
    // Bound before any set-up starts, so that a query waits in the socket until it is looked for.
    const CWire foreign = CWire::Bind(9998, "127.0.0.1");
    StartSdk();
    const auto foreignWasAsked = [&] {
        char query[200];
        int count = 0;
        // Empties the socket without blocking, so each call tells only of queries that came since
        // the last one.
        while (recv(foreign.Fd(), query, sizeof query, MSG_DONTWAIT) > 0)
            ++count;
        return count > 0;
    };

    Start("FOREIGN_____________ZV2Z");
    EXPECT_TRUE(WaitUntil(foreignWasAsked));
    m_protocol.reset();
    // Drops what the ended protocol still had on its way, which would otherwise count against the
    // next uid.
    foreignWasAsked();

    Start("CHINA_______________ZV3Z");
    EXPECT_EQ(m_service.Await("query"), "query CHINA_______________");
    m_protocol.reset();
    EXPECT_FALSE(foreignWasAsked());

    // The digit after ZV chooses: 2 asks the foreign servers, 3 the others, and an x both.
    Start("ANY_________________ZVxZ");
    m_service.Await("query ANY");
    EXPECT_TRUE(WaitUntil(foreignWasAsked));
}

TEST_F(TunnelSetUp, AQuitEndsTheWaitForACameraThatDoesNotAnswer)
{
    StartSdk();
    std::optional<CP2pDevice> killed(std::in_place, kShortUid, 1);
    // The device goes without Leave(), and the set-up still gets as far as asking for a
    // connection, to a peer that cannot answer.
    killed.reset();
    Start(Uid());
    m_service.Await("connect");

    m_protocol->QuitP2P();
    // Real time, not the test clock, and taken after QuitP2P() has returned, so it measures how
    // long the release takes to follow.
    const auto begun = std::chrono::steady_clock::now();
    m_service.Await("release signalling p2pc");
    // The quit ends the wait within 10 ms, and the transport's release follows; the wait itself would run 30 s.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, 1s) << "the quit did not end the wait";
    EXPECT_EQ(Url(), "");
}

TEST_F(TunnelSetUp, ReportsTheNatTypeOnceItIsDetected)
{
    StartSdk();
    Start(Uid());
    CTarvelProtocolVX::NatTypeDetect("127.0.0.9"); // nobody answers there
    EXPECT_TRUE(WaitUntil([&] {
        // Moves the test clock on so that the detection's timeouts run out; silence has to end as
        // P2P_NAT_BLOCKED.
        Clock::Advance(200ms);
        return Info().natType == P2P_NAT_BLOCKED;
    }));
}

TEST(TunnelSocket, KeepsOneDescriptorUntilAConnectFails)
{
    QivSdk::CVX socket;
    const int first = socket.CreateSocket();
    EXPECT_EQ(socket.CreateSocket(), first);
    EXPECT_EQ(Numbers({socket.GetFd(), socket.GetConnectType()}), Numbers({0, 4}));
    EXPECT_NE(socket.ConnectTo("127.0.0.1", 1, kLong), QivSdk::_SOCKET_OK);
    // The qualified call reads the base's descriptor, as CVX's own GetFd() gave 0 above even with
    // a socket open.
    EXPECT_EQ(socket.CTCP::GetFd(), -1);
}

} // namespace
} // namespace Qiv::Test
