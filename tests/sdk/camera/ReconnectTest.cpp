#include "Helpers.h"

#include "base/Text.h"

namespace Qiv::Test {
namespace {

class Reconnect : public CBothRoads {
protected:
    void SetUp() override
    {
        camera.Run("clip = Clip(bytes([0, 0, 1, 5, 128]), 'h264', (2, 2))");
        ASSERT_EQ(Login(), 0);
    }

    void OpenEverything()
    {
        ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_SUB, kLong), 0);
        ASSERT_EQ(QivSdk_OpenAudio(handle, QIVSTREAM_SUB, kLong), 0);
        ASSERT_EQ(QivSdk_OpenTalk(handle, kLong), 0);
    }

    int Logins() { return camera.RunForInt("len(payloads(12))"); }
    std::string MediaRequests()
    {
        return camera.Run("' '.join(str(f.command) for f in frames if 1001 < f.command < 1020)");
    }
};
QIV_ON_BOTH_ROADS(Reconnect);

TEST_P(Reconnect, AKilledCameraIsPickedUpAgainWithItsStreams)
{
    OpenEverything();
    NextVideo();
    camera.Run("kill()");
    const Numbers lost = Words(AwaitEvent(CONNECT_ERR_EVENT));
    EXPECT_EQ((Numbers{lost[0], lost[1], lost[3]}), (Numbers{0, 2, 0}));
    EXPECT_NE(lost[2], 2);

    camera.Run("frames.clear(); clip = Clip(bytes([0, 0, 1, 5, 129]), 'h264', (2, 2)); restart()");
    ASSERT_TRUE(WaitUntil([&] { return Words(AwaitEvent(RECONNECT_EVENT)) == Numbers{0, 2, 2, 1}; }));
    ASSERT_TRUE(WaitUntil([&] { return NextVideo().back() == 129; }));
    camera.Await("payloads(1006)");
    EXPECT_EQ(MediaRequests(), "1002 1004 1006");
    EXPECT_EQ(camera.Run("[payloads(1002)[0][132], payloads(1004)[0][132]]"), "1\n1");
    EXPECT_EQ(QivSdk_SendTalkData(handle, "pcm!", 4), 0);
    EXPECT_TRUE(Contains(Cgi("cmd=getDevName"), "Stand-in"));
}

TEST_P(Reconnect, WhatIsClosedDuringTheOutageStaysClosed)
{
    OpenEverything();
    camera.Run("kill()");
    AwaitEvent(CONNECT_ERR_EVENT);
    EXPECT_EQ(QivSdk_CloseVideo(handle, kLong), 10);
    EXPECT_EQ(QivSdk_CloseAudio(handle, kLong), 10);
    EXPECT_EQ(QivSdk_CloseTalk(handle, kLong), 10);

    // An open waits for the session, and for the streams to be restored.
    auto open = Start([&] { return QivSdk_OpenPBVideo(handle, 0, "a", nullptr, kLong); });
    camera.Run("frames.clear(); restart()");
    EXPECT_EQ(open.get(), 0);
    EXPECT_EQ(MediaRequests(), "1010");

    // Resuming a playback sets the open flags, but it must not come back as live video.
    EXPECT_EQ(QivSdk_ResumePBVideo(handle, 0), 0);
    camera.Await("payloads(1013)");
    camera.Run("fault(12, hold=True); frames.clear(); link('media').close()");
    camera.Await("payloads(12)");
    open = Start([&] { return QivSdk_OpenPBVideo(handle, 0, "a", nullptr, kLong); });
    camera.Run("release()");
    EXPECT_EQ(open.get(), 0);
    EXPECT_EQ(MediaRequests(), "1010");
}

TEST_P(Reconnect, OpenStreamsOutlastALogout)
{
    OpenEverything();
    EXPECT_EQ(QivSdk_CloseAudio(handle, 0), 0);
    QivSdk_Logout(handle, 0);
    camera.Await("not links");
    camera.Run("frames.clear()");
    ASSERT_EQ(Login(), 0);
    EXPECT_EQ(MediaRequests(), "1002 1006");
}

TEST_P(Reconnect, PausesDoubleAndWrongCredentialsEndTheAttempts)
{
    // The clock is moved only between attempts.
    const auto start = Clock::now();
    camera.Run("fault(12, result=2, times=6); fault(12, result=1); link('control').close()");
    ASSERT_TRUE(WaitUntil([&] {
        const int state = StateOf(handle);
        if (state == 8)
            Clock::Advance(100ms);
        return state == 7;
    }));
    EXPECT_GE(Clock::now() - start, 500ms + 1s + 2s + 4s + 8s + 8s);
    EXPECT_EQ(Words(AwaitEvent(RECONNECT_EVENT)), (Numbers{2, 2, 7, 0}));

    Clock::Advance(60s);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Logins(), 8);
}

// A camera that takes each login and drops it at once is logged into no more often than one that refuses each.
TEST_P(Reconnect, ALoginLostAtOnceIsFollowedByTheSamePausesAsARefusedOne)
{
    constexpr int kTries = 6;
    // The times between the loss and each of the next logins.
    const auto triesAfterALoss = [&](const std::string& camerasWay) {
        camera.Run("script.clear(); hang_up_after = None");
        Use(Create());
        EXPECT_EQ(Login(), 0);
        Clock::Advance(10s); // a session that held, whose loss is tried again at once
        camera.Run("frames.clear(); " + camerasWay + "; link('control').close()");
        const auto lost = Clock::now();
        std::vector<double> tries;
        // The clock is moved on only while no connection is open: between tries, not within one.
        while (tries.size() < kTries && Clock::now() - lost < 60s) {
            if (Logins() > static_cast<int>(tries.size()))
                tries.push_back(std::chrono::duration<double>(Clock::now() - lost).count());
            else if (camera.RunForInt("len(links)") == 0)
                Clock::Advance(100ms);
            else
                std::this_thread::sleep_for(5ms);
        }
        return tries;
    };
    const std::vector<double> refused = triesAfterALoss("fault(12, result=2, times=None)");
    const std::vector<double> dropped = triesAfterALoss("hang_up_after = 0.2");
    ASSERT_EQ(refused.size(), kTries);
    ASSERT_EQ(dropped.size(), kTries);
    // Each try waits its pause in both: 0.5, 1, 2, 4 and 8 s. A try is seen a little after it begins.
    double pause = 0.5;
    for (int n = 1; n < kTries; ++n, pause = std::min(2 * pause, 8.0)) {
        std::printf("try %d after %.2f s when refused, %.2f s when dropped at once\n", n + 1, refused[n], dropped[n]);
        EXPECT_GE(refused[n] - refused[n - 1], pause - 0.1) << n;
        EXPECT_GE(dropped[n] - dropped[n - 1], pause - 0.1) << n;
    }
}

TEST_P(Reconnect, AnAttemptWithoutAnAnswerIsReportedAndALogoutEndsTheAttempts)
{
    camera.Run("fault(12, drop=True, times=None); link('control').close()");
    camera.Await("len(payloads(12)) == 2");
    // The next attempt takes the event back, so a test that stalls has to wait for another.
    QIVEVET_DATA event{};
    ASSERT_TRUE(WaitUntil([&] {
        if (QivSdk_GetEvent(handle, &event) != 0 && StateOf(handle) == 1 && camera.RunForInt("sessions") == 1)
            Clock::Advance(1s);
        return event.id == RECONNECT_EVENT;
    }));
    EXPECT_EQ(Words(AsBytes(event.data, 4)), Numbers{QIVCMDRET_NOT_SENT});

    camera.Await("sessions == 1");
    QivSdk_Logout(handle, 0);
    camera.Await("not links");
    Clock::Advance(60s);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(camera.RunForInt("len(links)"), 0);
    EXPECT_EQ(StateOf(handle), 3);
}

TEST_P(Reconnect, HeartbeatsKeepTheSessionAndSilenceEndsIt)
{
    for (int beats = 1; beats <= 10; ++beats) {
        Clock::Advance(3s);
        camera.Await(Format("len(payloads(1001)) >= %d", beats));
    }
    EXPECT_EQ(camera.Run("payloads(1001)[0][:4]"), camera.Run("payloads(12)[0][128:132]"));
    EXPECT_EQ(Logins(), 1);

    camera.Run("silent = True");
    const auto start = Clock::now();
    ASSERT_TRUE(AdvanceUntil([&] { return StateOf(handle) != 2; }));
    EXPECT_GE(Clock::now() - start, 10s);
    AwaitEvent(CONNECT_ERR_EVENT);
}

TEST_P(Reconnect, MissingVideoMakesItCheckTheCredentials)
{
    camera.Run("autoplay = False");
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return !camera.Run("commands('getDevName')").empty(); }));
    EXPECT_EQ(Logins(), 1);

    camera.Run("accounts['admin'] = 'changed'");
    ASSERT_TRUE(AdvanceUntil([&] { return Logins() > 1; }));
    EXPECT_EQ(Words(AwaitEvent(RECONNECT_EVENT)), (Numbers{2, 2, 7, 0}));
}

TEST_P(Reconnect, ACloseThatCannotBeSentRenewsTheMediaConnectionAlone)
{
    OpenEverything();
    // The camera stops reading, and closes go out until the socket is full.
    camera.Run("fault(1003, hold=True); frames.clear()");
    auto closing = Start([&] {
        int result = 0;
        while (result == 0)
            result = QivSdk_CloseVideo(handle, 0);
        return result;
    });
    while (closing.wait_for(200ms) == std::future_status::timeout)
        Clock::Advance(1s);
    EXPECT_EQ(closing.get(), 10);

    camera.Await("payloads(1006)");
    EXPECT_EQ(MediaRequests(), "1003 1004 1006");
    EXPECT_EQ(Logins(), 0);
    EXPECT_EQ(StateOf(handle), 2);
}

} // namespace
} // namespace Qiv::Test
