// Logging in, what the recorder says of itself, and getting over losses.
#include "nvr/NvrTest.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "sdk/registry/CHandleManager.h"

using namespace Qiv;
using namespace Qiv::Test;
using namespace std::chrono_literals;

namespace {

class Session : public CNvrTest {
protected:
    // The events up to the recorder's abilities, which it sends last: their ids, and the data of each.
    std::pair<std::string, std::vector<std::string>> LoginEvents()
    {
        std::string ids;
        std::vector<std::string> data;
        // GetEvent takes no timeout and the loop ends at its first result other than OK, so a
        // round trip through the recorder comes first.
        EXPECT_NE(Cgi("cmd=sync").find("<result>0"), std::string::npos);
        for (QIVNVR_EvetData event; nvr->GetEvent(&event) == QIVCMDRET_OK;) {
            ids += Format("%d/%d ", event.id, event.length);
            // The length is passed along because the data is binary: a zero byte inside it would
            // otherwise end the string.
            data.emplace_back(event.data, event.length);
        }
        return {ids, data};
    }
};

TEST_F(Session, EveryRoleAnnouncesItselfAndGetsItsOwnKey)
{
    const CTempDir folder;
    recorder.SetClip(0, FakeClip(0));
    recorder.Run("recordings = [(1, 0, 0, 1, 0, 2)]; user = 'u' * 31; password = 'p' * 31");
    // The device gets 40 characters and the recorder knows 31, so the login is expected to work
    // with the excess cut off.
    NewDevice(std::string(40, 'u').c_str(), std::string(40, 'p').c_str());

    int word = 0;
    int channels = 0;
    ASSERT_EQ(nvr->Login(&word, &channels, kLong), QIVCMDRET_OK);
    EXPECT_EQ(word, 3);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(nvr->CheckHandle(), QIVNVR_STATE_ONLINE);
    EXPECT_EQ(Open(0b11), QIVCMDRET_OK);
    EXPECT_EQ(nvr->OpenPlayBack(1, 0, 0, 0, {}, kLong), QIVCMDRET_OK);
    const QIVNVR_RecordNode node{.recordId = 1};
    nvr->SetDownLoadPath((folder / "").c_str());
    EXPECT_EQ(nvr->DownLoadRecord(&node, 1), QIVCMDRET_OK);
    // The request can go out after DownLoadRecord has returned, and last(290) below needs it to
    // have arrived.
    recorder.Await("seen(290)");

    // The mask 0b11 opens channels 0 and 1 and so gives two live connections. With control, cgi,
    // playback and download that makes six, and the set of keys below must also have six members.
    EXPECT_EQ(recorder.Run("' '.join(c.role for c in connections)"), "control cgi live live playback download");
    EXPECT_EQ(recorder.Run("len({c.key for c in connections}), {r.flags for r in requests}"), "(6, {9})");
    EXPECT_EQ(recorder.Run("[recorder.last(t).key_byte for t in (272, 273, 286, 264, 290)]"), "0\n0\n0\n0\n2");

    EXPECT_EQ(nvr->Logout(), QIVCMDRET_OK);
    EXPECT_EQ(nvr->CheckHandle(), QIVNVR_STATE_OFFLINE);
    recorder.Await("not any(c.is_open for c in connections)");
    // The same object must be able to log in again after a logout, without a new Init.
    EXPECT_EQ(Login(), QIVCMDRET_OK);
}

TEST_F(Session, TheLevelsDecideBetweenTheDdnsHostAndTheHost)
{
    for (const bool ddnsFirst : {true, false}) {
        QivSdk::CHandleManager::setConnectLev(ddnsFirst ? 1 : 2, 3, 2);
        NewBareDevice();
        const uint16_t port = recorder.Port();
        // Just one of the two address pairs carries the recorder's port, the other has port 1. The
        // first pair is the good one when the first level is 1, the second when it is 2.
        nvr->Init("127.0.0.1", ddnsFirst ? port : 1, "127.0.0.1", ddnsFirst ? 1 : port, nullptr, nullptr,
                  CStandInRecorder::kUser, CStandInRecorder::kPassword);
        EXPECT_EQ(Login(), QIVCMDRET_OK) << ddnsFirst;
    }
    // The levels are set through the class and not on a device, so they outlast this test and are
    // put back to the values of the first pass.
    QivSdk::CHandleManager::setConnectLev(1, 3, 2);
}

TEST_F(Session, EachRefusalHasItsCodeAndOnlySomeAreFinal)
{
    // Rows with two numbers leave finalState at 0, which marks a refusal that the device gets over
    // by itself. After -5, for example, Login returns 11, and the device comes online once the
    // recorder accepts.
    const struct {
        int code, result, finalState, secondLogin;
    } cases[] = {{-2, 3, 8, 3}, {-3, 13, 7, 2}, {-4, 15, 7, 2}, {-8, 17, 10, QIVCMDRET_NOT_SENT},
                 {-5, 11},      {-7, 16},       {-99, 8}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.code);
        NewDevice();
        recorder.Run(Format("login_result = %d; connections = []", test.code));
        EXPECT_EQ(Login(), test.result);
        // From here on the recorder would accept a login, so a device that still tried after a
        // final refusal would be noticed below.
        recorder.Run("login_result = 0");
        if (test.finalState == 0) {
            EXPECT_TRUE(WaitUntil([&] { return nvr->CheckHandle() == QIVNVR_STATE_ONLINE; }));
            continue;
        }

        Clock::Advance(60s);
        EXPECT_EQ(Login(kShort), test.secondLogin);
        int count = 0;
        EXPECT_EQ(nvr->SearchRecordFiles(0, 1, 1, {}, &count, kShort), QIVCMDRET_NO_ADAPTER);
        EXPECT_EQ(nvr->UpgradeByRemote(0, "x", 0), QIVCMDRET_NO_ADAPTER);
        std::this_thread::sleep_for(150ms); // longer than the pause between attempts
        EXPECT_EQ(nvr->CheckHandle(), test.finalState);
        // The list of connections was emptied before the login, so the one control connection
        // counted here is the refused one. Neither the 60 seconds, the second login nor the calls
        // after it made another.
        EXPECT_EQ(recorder.RunForInt("count('control')"), 1);
    }
}

TEST_F(Session, EveryVersionOfTheInitBlockGivesTheSameRecords)
{
    std::vector<std::string> newest;
    for (const int version : {4, 3, 2}) {
        SCOPED_TRACE(version);
        NewDevice();
        recorder.Run(Format("version = %d", version));
        ASSERT_EQ(Login(), QIVCMDRET_OK);

        QIVNVR_InitInfo info{};
        ASSERT_EQ(nvr->GetInitInfo(&info, kLong), QIVCMDRET_OK);
        EXPECT_EQ(Format("%s %d %d %d", info.mac, info.field2, info.channelCount, info.field4), "00626E4F1A2B 29 4 0");
        QIVNVR_IPCVideoST_Compatible states{};
        ASSERT_EQ(nvr->GetIPCVideoState(&states, kLong), QIVCMDRET_OK);
        // The recorder has four channels, so index 3 is the last with data and index 4 must still
        // be zero.
        EXPECT_EQ(Format("%d %d %d %d", states.channels[3].words[1], states.channels[3].words[3],
                         states.channels[4].words[0], states.closingWord),
                  "3 360 0 99");
        std::vector<QIVNVR_Ability> abilities(40);
        ASSERT_EQ(nvr->GetIPCAbility(abilities.data(), 40, kLong), QIVCMDRET_OK);
        EXPECT_EQ(Format("%d %.4s", abilities[3].words[0], abilities[3].texts[0]), "3 STUV");
        tagNVRDev_Ability ability{};
        ASSERT_EQ(nvr->GetNvrAbility(&ability, kLong), QIVCMDRET_OK);
        EXPECT_EQ(ability.words[8], 39);

        auto [ids, data] = LoginEvents();
        EXPECT_TRUE(ids.starts_with("20/280 1/28 13/3716 2/16 9/8 12/4 ")) << ids;
        EXPECT_TRUE(ids.ends_with(" 4/552 5/296 7/0 7/0 8/12 3/12 15/320 14/4 6/0 16/36 ")) << ids;
        std::erase(data, "");            // The older versions have event 7's table for two channels only.
        // The index counts after the erase: data[1] is the 28-byte event 1, whose bytes 13 to 15
        // may differ between versions without meaning anything.
        data[1].replace(13, 3, 3, '\0'); // padding
        // Six events open the list. Each of the 4 channels then adds five with data (4, 5, 8, 3
        // and 15), and events 14 and 16 close it; the empty events 7 and 6 are gone.
        EXPECT_EQ(data.size(), 6 + 4 * 5 + 2);
        // Version 4 runs first and sets the standard that versions 3 and 2 are compared with.
        if (newest.empty())
            newest = data;
        EXPECT_EQ(data, newest);
    }
}

TEST_F(Session, ChangesBecomeEventsWithTheLatestData)
{
    recorder.Run("channels = 1000");
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    // The 1000 channels are cut to 32. Each has seven events here, the two of id 7 included, and
    // the three at the end are 14, 6 and 16.
    EXPECT_EQ(LoginEvents().second.size(), 6 + 32 * 7 + 3);

    recorder.Run("send = of('control').send");
    // The second 1324 for channel 2 replaces the first while that is still queued. Event 3
    // therefore comes after event 2 and holds 9, not 6.
    recorder.Run("send(1324, ints(2, 5, 6)); send(1323, ints(7)); send(1324, ints(2, 8, 9))");
    // None of these gives an event: channel 32 is one past the last, and the other three are
    // dropped as well.
    recorder.Run("send(1324, ints(32, 1, 1)); send(1336, ints(-1)); send(1325, ints(1 << 30)); send(999, b'?')");
    recorder.Run("send(1349, ints(1, 2, 3, 4, 5, 6)); send(1339, ints(-6)); send(1348, ints(600))");
    recorder.Run("version = 2; send(1334, ints(*range(100, 117)))");
    const auto [ids, data] = LoginEvents();
    // The checks below index `data` by position, so a wrong list has to end the test here.
    ASSERT_EQ(ids, "2/16 3/12 22/20 19/1036 21/68 13/3716 ");
    const auto word = [&](int event, size_t index) {
        return CByteReader(AsBytes(data[event]).subspan(index * 4)).I32Le();
    };
    EXPECT_EQ(Format("%d %d, %d, %d, %d, %d", word(0, 0), word(0, 1), word(1, 2), word(2, 4), word(3, 0), word(4, 0)),
              "7 0, 9, 5, -6, 600");
    // Event 13 has 3716 bytes, or 929 words: 32 channels of 29 and one closing word. The 17
    // numbers sent are four for each of 4 channels and the closing one, so channel 3 begins with
    // 100 + 12 = 112 and the end is 116.
    EXPECT_EQ(Format("%d %d", word(5, 3 * 29), word(5, 32 * 29)), "112 116");
}

TEST_F(Session, EachConnectionKilledInTurnComesBack)
{
    const Clip clip = FakeClip(1);
    recorder.SetClip(1, clip);
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    ASSERT_EQ(Open(0b10), QIVCMDRET_OK);

    int opens = 1;
    int logins = 1;
    for (const std::string role : {"live", "cgi", "control"}) {
        SCOPED_TRACE(role);
        recorder.Run("of('" + role + "').close()");
        // A lost control connection takes the others with it, while live and cgi come back alone.
        // Opens and logins thus go from 1 and 1 to 2 and 1, then 2 and 2, then 3 and 3.
        opens += role != "cgi";
        logins += role != "live";
        recorder.Await(Format("len(seen(256)) == %d and len(seen(286)) == %d", opens, logins));
        ExpectLive(1, clip, 0, 5);
        char reply[256];
        // A CGI call can fail while its connection is being set up again, so it is repeated until
        // one succeeds.
        EXPECT_TRUE(WaitUntil([&] { return nvr->GetIPCCGIResult(1, "cmd=x", reply, sizeof reply, kLong) == 0; }));
    }

    recorder.Run("unanswered = {264}");
    auto opening = Start([&] { return nvr->OpenPlayBack(0b10, 0, 0, 0, {}, kLong); });
    recorder.Await("seen(264)");
    // The recorder must be ready to answer before the connection closes, or the repeated request
    // would hang like the first.
    recorder.Run("unanswered = set(); of('playback').close()");
    EXPECT_EQ(opening.get(), QIVCMDRET_OK);

    // A playback that has begun is over when the recorder hangs up.
    recorder.Run("of('playback').close()");
    EXPECT_TRUE(WaitUntil([&] { return nvr->PlayBackCmd(QIVNVR_PBCMD_1, 0, 1) == QIVCMDRET_FAILED; }));
    // One request went unanswered and one was repeated; the hang-up after the start must not have
    // added a third.
    EXPECT_EQ(recorder.RunForInt("len(seen(264))"), 2);
    EXPECT_EQ(nvr->OpenPlayBack(0b10, 0, 0, 0, {}, kLong), QIVCMDRET_OK);
}

TEST_F(Session, ASilentRecorderIsLeftAndTriedAgain)
{
    const Clip clip = FakeClip(1);
    recorder.SetClip(0, clip);
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    ASSERT_EQ(Open(1), QIVCMDRET_OK);

    recorder.Run("silent = True");
    // A little over three seconds of silence brings an empty request 276 on the control
    // connection, which is still the first one.
    Clock::Advance(3100ms);
    recorder.Await("seen(276)");
    EXPECT_EQ(recorder.Run("last(276).role, last(276).payload, count('control')"), "('control', b'', 1)");

    // The second and third connections never get past their handshake.
    for (const int connections : {2, 3}) {
        ASSERT_TRUE(WaitUntil([&] {
            // The clock moves on with each poll, so the test need not know how long the device
            // waits before it gives up and connects again.
            Clock::Advance(1s);
            return recorder.RunForInt("sum(r.role == 'control' for r in seen(272))") >= connections;
        }));
    }
    QIVNVR_InitInfo info{};
    EXPECT_EQ(nvr->GetInitInfo(&info, 0), QIVCMDRET_NOT_SENT);

    recorder.Run("silent = False");
    Clock::Advance(21s);
    recorder.Await("len(seen(256)) >= 2");
    ExpectLive(0, clip, 0, 5);
}

TEST_F(Session, AnUpgradeMayBeSilentForMinutes)
{
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    recorder.Run("silent = True");
    ASSERT_EQ(nvr->UpgradeByRemote(5, "http://host/firmware", 6), QIVCMDRET_OK);
    recorder.Await("seen(294)");
    // The third argument travels first and the first one second, both as words, and the address
    // follows from byte 8.
    EXPECT_EQ(recorder.Run("words(294, 2) + ' ' + text(last(294).payload[8:])"), "6 5 http://host/firmware");

    Clock::Advance(250s);
    recorder.Await("seen(276)");
    // Gives the device time to act on the moved clock; without it, CheckHandle could say online
    // just before a wrong disconnect.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(nvr->CheckHandle(), QIVNVR_STATE_ONLINE);
    // The silence now adds up to 321 seconds. The limit for an upgrade thus lies above 250 and at
    // or below that.
    Clock::Advance(71s);
    recorder.Await("count('control') == 2");
}

TEST_F(Session, AHostWithoutAnAddressIsTriedAgain)
{
    const CTempDir folder;
    const std::string log = folder / "log";
    QivSdk_SetLogPath(log.c_str(), 1);
    QivSdk_SetLogLevel(1);
    NewBareDevice();
    nvr->Init("no..name", 80, "", 0, "", "", "admin", "");
    EXPECT_EQ(Login(kShort), QIVCMDRET_NOT_SENT);
    EXPECT_TRUE(WaitUntil([&] {
        const std::string text(AsText(std::filesystem::exists(log) ? ReadFile(log) : Bytes()));
        // The two searches differ only if the text occurs at least twice, which proves a second
        // attempt. With no match both give npos, with one match the same position.
        return text.find("failed: _SOCKET_IPERROR") != text.rfind("failed: _SOCKET_IPERROR");
    }));
    QivSdk_SetLogPath("", 0);
}

TEST_F(Session, ReleaseEndsEveryWait)
{
    // Neither the CGI login nor the CGI request gets an answer, so both calls, which wait without
    // a limit, are sure to be still waiting at the release.
    recorder.Run("unanswered = {286, 287}");
    auto login = Start([&] { return Login(-1); });
    recorder.Await("seen(286)");
    auto cgi = Start([&] {
        char reply[1024];
        const int capacity = sizeof reply;
        return nvr->GetCGIResult2("cmd=x", reply, &capacity, -1);
    });
    recorder.Await("seen(287)");
    // While one CGI request is pending, another is refused at once instead of being queued.
    EXPECT_EQ(Cgi("cmd=x"), "failed: " + std::to_string(QIVCMDRET_NO_ADAPTER));
    EXPECT_EQ(Login(), QIVCMDRET_OK) << "a second login only watches the first";

    nvr->WillBeRelease();
    EXPECT_EQ(login.get(), QIVCMDRET_CANCELLED);
    EXPECT_EQ(cgi.get(), QIVCMDRET_CANCELLED);
    nvr->Logout();
    tagNVRDev_Ability ability{};
    // A wait that begins after the release must return too, even with -1 as its limit.
    EXPECT_EQ(nvr->GetNvrAbility(&ability, -1), QIVCMDRET_CANCELLED);
}

TEST_F(Session, TheLogHoldsNoSecret)
{
    const CTempDir folder;
    QivSdk_SetLogPath((folder / "log").c_str(), 1);
    QivSdk_SetLogLevel(4);
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    ASSERT_EQ(Open(1), QIVCMDRET_OK);
    Cgi("cmd=changePassword&pwd=an0ther-secret");
    const std::string secrets = recorder.Run("[password, 'an0ther-secret', '= 72000', *(c.key for c in connections)]");
    // The device goes before the log is closed, so that what it writes while ending is searched as
    // well.
    ReleaseDevice();
    QivSdk_SetLogPath("", 0);

    const std::string log(AsText(ReadFile(folder / "log")));
    // Shows that the log was really written; in an empty file the search for secrets would prove
    // nothing.
    EXPECT_NE(log.find("OpenVideo success!"), std::string::npos);
    for (const std::string_view secret : Split(secrets, '\n'))
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(Session, WithoutInitEverythingIsRefused)
{
    NewBareDevice();
    char* out = nullptr;
    int length = 0;
    EXPECT_EQ(Login(), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->Logout(), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->CheckHandle(), 5);
    for (const int result : {Open(1), nvr->CloseVideo(1, 0), nvr->OpenTalk(0, 0), nvr->ClosePlayback(),
                             nvr->DownLoadCancel(), nvr->SetDownLoadPath("/"), nvr->GetAudioData(0, &out, &length),
                             nvr->GetPBVideoData(0, &out, &length, QIVDECFMT_YUV420), nvr->StopRecord(0)})
        EXPECT_EQ(result, QIVCMDRET_FAILED);
}

class Discovered : public CNvrTest {
protected:
    Discovered() : CNvrTest("host='127.0.0.7', discoverable=True, uid='ABCDEFGHIJKLMNOPQRST'") {}
};

TEST_F(Discovered, ARecorderOnTheLanIsReachedOnItsWebPort)
{
    // Login depends on what the search has found, so a node must be known before the first case.
    ASSERT_TRUE(WaitUntil([] { return !QivSdk::CDevSearch::GetInstance()->GetNodes().empty(); }));
    // The cases match by host, by MAC although the host is wrong, by UID, and by UID although the
    // MAC is wrong. The four characters after the 20 of the UID do not hinder the match.
    const struct {
        const char *host, *uid, *mac;
    } cases[] = {{"127.0.0.7", "", ""},
                 {"127.0.0.9", "", "00626E4F1A2B"},
                 {"", "ABCDEFGHIJKLMNOPQRSTAAAA", ""},
                 {"", "ABCDEFGHIJKLMNOPQRSTAYAA", "FFFFFFFFFFFF"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(Format("%s %s %s", test.host, test.uid, test.mac));
        NewBareDevice();
        // Port 1 is not the recorder's, so a login has to use the port learned from the search.
        nvr->Init("", 0, test.host, 1, test.uid, test.mac, CStandInRecorder::kUser, CStandInRecorder::kPassword);
        EXPECT_EQ(Login(), QIVCMDRET_OK);
        EXPECT_EQ(Open(1), QIVCMDRET_OK);
    }
}

} // namespace
