// Recorders that are reached by their UID.
#include "base/CQivLog.h"
#include "idlink/fixture/StandInIdLink.h"
#include "nvr/NvrTest.h"
#include "sdk/camera/protocol/CRepeatGuard.h"
#include "sdk/nvr/protocol/CNvrFactory.h"
#include "sdk/nvr/protocol/CNvrProtocolVX.h"
#include "support/LogLines.h"
#include "support/StandInP2p.h"

#include <typeindex>

using namespace Qiv;
using namespace Qiv::Test;
using namespace QivSdk::Protocol;

namespace {

const std::string kName = "NVRNVRNVRNVRNVR00001";

TEST(NvrFactory, TheUidDecidesTheRoad)
{
    // VX is chosen for exactly four characters after the first 20 with Y as the second of them.
    // AZAA has the wrong letter, AYA and AYAAA the wrong length, and no UID at all gives the plain
    // protocol.
    const std::pair<std::string, std::type_index> cases[] = {
        {"", typeid(CNvrProtocol)},
        {"SHORT", typeid(CNvrProtocolIDLINK)},
        {kName + "AZAA", typeid(CNvrProtocolIDLINK)},
        {kName + "AYA", typeid(CNvrProtocolIDLINK)},
        {kName + "AYAAA", typeid(CNvrProtocolIDLINK)},
        {kName + "AYAA", typeid(CNvrProtocolVX)},
    };
    QivSdk_SetLogLevel(0);
    for (const auto& test : cases) {
        CSharedUsrInfo usr;
        usr.Update([&](tagUsrInfo& record) { CopyText(record.uid, test.first); });
        EXPECT_EQ(CNvrFactory::CreateProtocolWork(QIVIPC_H264, usr, nullptr, nullptr), nullptr);
        CNvrProtocol* const protocol = CNvrFactory::CreateProtocolWork(3, usr, nullptr, nullptr);
        EXPECT_EQ(std::type_index(typeid(*protocol)), test.second) << test.first;
        // The factory also cuts the suffix from the shared record, but only after it has used it
        // to choose.
        EXPECT_EQ(usr.Get().uid, test.first.substr(0, 20));
        CNvrFactory::DeleteProtocolWork(protocol);
    }
}

// The service comes first, since it changes the settings.
template <class Service>
class ByUid : protected Service, public CNvrTest {
protected:
    void UseUid(const std::string& uid)
    {
        NewBareDevice();
        nvr->Init("", 0, "", 0, uid.c_str(), "", CStandInRecorder::kUser, CStandInRecorder::kPassword);
    }

    void LogInAndWatch()
    {
        recorder.SetClip(0, clip);
        // Channel 2 plays the same clip as channel 0, so ExpectWorking can compare both with
        // `clip`.
        recorder.Run("clips[2] = clips[0]");
        ASSERT_EQ(Login(), QIVCMDRET_OK);
        ASSERT_EQ(Open(0b101), QIVCMDRET_OK);
        ExpectWorking(2, 1);
    }

    // Once the recorder has seen that many opens and CGI logins in all.
    void ExpectWorking(int opens, int cgiLogins)
    {
        // The numbers are totals since the recorder began, not since the last call: two channels
        // and one login give 2 and 1, and after a full loss 4 and 2.
        recorder.Await(Format("len(seen(256)) >= %d and len(seen(286)) >= %d", opens, cgiLogins));
        ExpectLive(0, clip, 0, 20);
        ExpectLive(2, clip, 0, 20);
        EXPECT_TRUE(WaitUntil([&] { return Cgi("cmd=echo&n=1").find("<n>1</n>") != std::string::npos; }));
    }

    const Clip clip = FakeClip(1, 9000);
};

class RdtProxy : public ByUid<CStandInIdLinkService> {
protected:
    // An earlier test may have started the SDK, and with it the IDLINK library, before the settings named the
    // service: the library reads them only when it starts.
    RdtProxy() { QivSdk_ReInitP2P(); }
    // Runs before the member `device` is destroyed, so the sessions of `nvr` end while their other
    // side still exists.
    ~RdtProxy() override { ReleaseDevice(); }

    CRdtDevice device{kName, BridgeTo(static_cast<uint16_t>(recorder.RunForInt("open_relay()")))};
};

TEST_F(RdtProxy, LoginAndLiveVideoWorkAndComeBackAfterALoss)
{
    UseUid(kName + "AAAA");
    // An ASSERT inside the helper leaves only the helper; the wrapper makes the test stop too.
    ASSERT_NO_FATAL_FAILURE(LogInAndWatch());
    EXPECT_EQ(recorder.Run("str(sorted(relay_streams))"), "[(0, 0), (1, 0), (1, 2), (5, 0)]");

    device.CloseSessions();
    ExpectWorking(4, 2);
    // One session before the loss and one after it: the streams share a session and do not open
    // their own.
    EXPECT_EQ(device.SessionsAccepted(), 2);
    nvr->Logout();
    EXPECT_TRUE(WaitUntil([&] { return device.SessionsOpen() == 0; }));
}

TEST_F(RdtProxy, ClosingAPlaybackRenewsTheMediaChannelAlone)
{
    UseUid(kName);
    ASSERT_NO_FATAL_FAILURE(LogInAndWatch());
    // The mask 0b100 means channel 2, and playback starts at frame 10, so that frame has to be the
    // first one delivered.
    ASSERT_EQ(nvr->OpenPlayBack(0b100, 10, 0, 0, {}, kLong), QIVCMDRET_OK);
    const Taken first =
        Take([&](char** out, int* length) { return nvr->GetPBRawVideoData2(2, out, INT32_MAX, length); });
    EXPECT_EQ(first.data, clip.frames[10].data);

    EXPECT_EQ(nvr->ClosePlayback(), QIVCMDRET_OK);
    recorder.Await("7 in relay_notes");
    // Both live channels were opened again, which makes four, but the CGI login was not repeated.
    ExpectWorking(4, 1);
    // Two counts are joined as text: one control connection and one session give "11".
    EXPECT_EQ(recorder.Run("count('control')") + std::to_string(device.SessionsAccepted()), "11");
    EXPECT_EQ(nvr->OpenPlayBack(0b100, 0, 0, 0, {}, kLong), QIVCMDRET_OK);
}

using Tunnel = ByUid<CStandInP2pService>;

TEST_F(Tunnel, LoginAndLiveVideoWorkAndComeBackAfterALoss)
{
    const CP2pDevice device(kName, recorder.Port());
    UseUid(kName + "AY3A");
    ASSERT_NO_FATAL_FAILURE(LogInAndWatch());
    // Losing the control connection renews the others, so two more opens and one more CGI login
    // are expected.
    recorder.Run("of('control').close()");
    ExpectWorking(4, 2);
}

TEST_F(Tunnel, ALogoutEndsTheWaitForARecorderThatIsNotThere)
{
    UseUid(kName + "AY2A");
    EXPECT_EQ(Login(50), QIVCMDRET_NOT_SENT);
    // Logout runs on its own thread so that the test can put a limit of 15 seconds on it.
    auto logout = Start([&] { return nvr->Logout(); });
    EXPECT_EQ(logout.wait_for(std::chrono::seconds(15)), std::future_status::ready);

    // The device appears only now, and the same `nvr` must find it after the failed login and the
    // logout.
    const CP2pDevice device(kName, recorder.Port());
    EXPECT_EQ(Login(), QIVCMDRET_OK);
}

// A program that logs errors only learns why; each cause is written once and counted once the recorder is reached,
// however often the set-up ran meanwhile.
TEST_F(Tunnel, ARecorderOutOfReachIsToldOfAsAnErrorAndCounted)
{
    const CTempDir folder;
    const std::string log = folder / "sdk.log";
    // Kept in an optional so that the log can be closed with reset() before the file is read.
    std::optional<CSdkLogFile> logging(std::in_place, log, kLogError);
    const auto start = std::chrono::steady_clock::now();
    UseUid(kName + "AY2A");
    EXPECT_EQ(Login(50), QIVCMDRET_NOT_SENT);
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        Await("query " + kName);
    const CP2pDevice device(kName, recorder.Port());
    EXPECT_EQ(Login(), QIVCMDRET_OK);
    // Whole periods of the repeat guard that have passed; each may add a line to what is allowed
    // below.
    const auto periods = (std::chrono::steady_clock::now() - start) / QivSdk::Protocol::CRepeatGuard::kPeriod;
    logging.reset();

    // The answer to the last query seen may come after the recorder is there.
    const Bytes written = ReadFile(log);
    for (const char* cause : {"ds_callback failed, 404", "p2p_query_dispatch_server failed,will return!"}) {
        const Told told = TimesTold(AsText(written), cause);
        std::printf("%s: %d times in %d lines\n", cause, told.times, told.lines);
        EXPECT_GE(told.times, kAttempts - 1) << cause << " in\n" << AsText(written);
        // One line for the first time and one for the count, plus one for each period: a run
        // shorter than a period may have two lines for its eight or so failures.
        EXPECT_LE(told.lines, 2 + periods) << cause;
    }
}

} // namespace
