#include "Helpers.h"

#include "base/QueryString.h"
#include "base/Text.h"
#include "support/CWire.h"
#include "support/Files.h"

#include <set>

namespace Qiv::Test {
namespace {

class Commands : public CBothRoads {
protected:
    // A failed assertion here keeps the test's body from running, so the cases can rely on a
    // session.
    void SetUp() override { ASSERT_EQ(Login(), 0); }
    // A full round trip, used after a disturbance to show that the session still serves.
    bool Works() const { return Contains(Cgi("cmd=getDevName"), "Stand-in"); }
};
QIV_ON_BOTH_ROADS(Commands);

TEST_P(Commands, AReplyIsHandedBackWholeOrNotAtAll)
{
    const std::string refusal = "<CGI_Result><result>-2</result></CGI_Result>";
    camera.Run("replies['x'] = " + PyText(refusal));
    // Filled with stars, so that any byte written where none should be is noticed.
    std::string buffer(4096, '*');
    // The size is a copy for each call, as the SDK reads it as room and writes it back as length.
    const auto call = [&](int size) {
        const int result = QivSdk_CallCGIRaw(handle, "cmd=x", buffer.data(), &size, kLong);
        return Numbers{result, size};
    };
    const int size = std::ssize(refusal);
    // The refusal has 44 characters. Room for 44 is too little because of the closing zero, and
    // size and buffer stay as they were; 45 is enough and reports 44.
    EXPECT_EQ(call(size), (Numbers{7, size}));
    EXPECT_EQ(buffer[0], '*');
    EXPECT_EQ(call(size + 1), (Numbers{0, size}));
    EXPECT_EQ(buffer.substr(0, size + 2), refusal + '\0' + '*');

    // The tags take 25 characters, so this reply has 2047 and passes. The next one has 2049 and is
    // refused, although the buffer has room for it.
    camera.Run("replies['x'] = '<CGI_Result>' + 'a' * 2022 + '</CGI_Result>'");
    EXPECT_EQ(call(4096), (Numbers{0, 2047}));
    camera.Run("replies['x'] = '<CGI_Result>' + 'a' * 2024 + '</CGI_Result>'");
    EXPECT_EQ(call(4096), (Numbers{7, 4096}));
    camera.Run("replies['x'] = 'no XML'");
    EXPECT_EQ(Cgi("cmd=x"), "no XML");
    EXPECT_EQ(QivSdk_CallCGIRaw(handle, "cmd=x", buffer.data(), nullptr, kLong), 7);
}

TEST_P(Commands, ATextGoesOutWholeOrNotAtAll)
{
    const size_t credentials = std::string_view("usr=admin&pwd=secret&").size();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.WebPort()) + "/cgi-bin/CGIProxy.fcgi?";
    // The limit counts all that goes out. Encrypted, 1023 less 21 for the credentials leave 1002
    // characters; over HTTP the address counts too, so a port of five digits leaves 2047 - 21 - 45
    // = 1981.
    const size_t room = IsEncrypted() ? 1023 - credentials : 2047 - credentials - url.size();
    std::string longest = "cmd=set&v=";
    longest.resize(room, 'a');

    EXPECT_EQ(Cgi("cmd=snapPicture2"), Failed(5));
    // A line break would end the request line over HTTP and let the rest pass as a header.
    EXPECT_EQ(Cgi("cmd=setDevName&devName=a\r\nX: y"), Failed(7));
    EXPECT_EQ(Cgi(longest + 'a'), Failed(7));
    EXPECT_TRUE(Contains(Cgi(longest), "<result>0<"));
    EXPECT_TRUE(Contains(Cgi("cmd=echo&v=a b"), "<v>a b</v>"));
    // The camera's list holds the two accepted commands alone, so the refused ones never left. The
    // space is escaped only over HTTP.
    EXPECT_EQ(camera.Run("commands()"), longest + (IsEncrypted() ? "\ncmd=echo&v=a b" : "\ncmd=echo&v=a%20b"));
}

TEST_P(Commands, TheSessionFollowsChangesToItsOwnAccountOnly)
{
    // Each of the 63 characters becomes three when escaped, so 189 are sent.
    const std::string special(63, '&');
    // Each step builds on the one before, and credentials is what the session must send
    // afterwards. Another account's change or one with a wrong old password alters nothing, and
    // neither do names that merely end alike: xcmd is not cmd, and xnewPwd=h must not hide
    // newPwd=a%26b.
    const struct {
        std::string command;
        std::string credentials;
    } steps[] = {
        {"cmd=addAccount&usrName=guest&usrPwd=g", "usr=admin&pwd=secret"},
        {"cmd=changePassword&usrName=guest&oldPwd=g&newPwd=h", "usr=admin&pwd=secret"},
        {"cmd=changePassword&usrName=admin&oldPwd=wrong&newPwd=h", "usr=admin&pwd=secret"},
        {"cmd=echo&xcmd=changePassword&usrName=admin&newPwd=h", "usr=admin&pwd=secret"},
        {"cmd=changePassword&usrName=admin&oldPwd=secret&xnewPwd=h&newPwd=a%26b", "usr=admin&pwd=a%26b"},
        {"cmd=changeUserName&usrName=admin&newUsrName=x%26cmd%3Dy+z&more=1", "usr=x%26cmd%3Dy+z&pwd=a%26b"},
        {"cmd=changeUserNameAndPwdTogether&usrName=x%26cmd%3Dy+z&newUsrName=root&newPwd=" + UrlEncode(special),
         "usr=root&pwd=" + UrlEncode(special)},
    };
    for (const auto& step : steps) {
        Cgi(step.command);
        EXPECT_TRUE(Works()) << step.command;
        // The last request is the one that Works() has just sent, so the order of these two checks
        // matters.
        EXPECT_EQ(camera.Run("requests[-1].query"), step.credentials + "&cmd=getDevName");
    }
    QivSdk_Logout(handle, 0);
    // Nobody gave the SDK the new credentials, so this login succeeds only if it kept them from
    // the commands.
    EXPECT_EQ(Login(), 0);
}

TEST_P(Commands, AChangeWhoseReplyIsNotHandedBackKeepsTheCredentials)
{
    char small[8] = {};
    int size = sizeof small;
    // Eight bytes cannot hold the reply, so the caller learns of a failure while the camera has
    // made the change. The session then keeps the credentials its caller knows.
    EXPECT_EQ(
        QivSdk_CallCGIRaw(handle, "cmd=changePassword&usrName=admin&oldPwd=secret&newPwd=other", small, &size, kLong),
        7);
    EXPECT_EQ(camera.Run("accounts['admin']"), "other");
    // Its result does not matter here; the query it sends shows the credentials in use.
    Cgi("cmd=getDevName");
    EXPECT_EQ(camera.Run("requests[-1].query"), "usr=admin&pwd=secret&cmd=getDevName");
}

TEST_P(Commands, EightThreadsEachGetTheirOwnReplyUpToARelease)
{
    std::atomic<int> answered = 0;
    std::vector<std::future<std::string>> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.push_back(Start([&, thread] {
            // The counter moves only after a reply with the thread's own mark. The loop has no
            // other end than a reply without it, which is returned.
            for (int n = 0;; ++n, ++answered) {
                const std::string reply = Cgi(Format("cmd=echo&mark=%d.%d", thread, n));
                if (!Contains(reply, Format("<mark>%d.%d</mark>", thread, n)))
                    return reply;
            }
        }));
    }
    // Not an assertion, because the release below must run in any case to end the threads.
    EXPECT_TRUE(WaitUntil([&] { return answered > 400; }));
    QivSdk_Release(handle);

    // The release can catch a thread inside a command or between two, hence several permitted
    // endings. Another thread's reply would not be among them.
    const std::set<std::string> endings{Failed(QIVCMDRET_API_HANDLE_ERROR), Failed(QIVCMDRET_CANCELLED),
                                        Failed(IsEncrypted() ? QIVCMDRET_NOT_SENT : QIVCMDRET_FAILED)};
    for (auto& thread : threads) {
        const std::string last = thread.get();
        EXPECT_TRUE(endings.contains(last)) << last;
    }
}

TEST_P(Commands, ALogoutOrAReleaseEndsAStalledCommand)
{
    const std::string cancelled = Failed(IsEncrypted() ? QIVCMDRET_CANCELLED : QIVCMDRET_FAILED);
    camera.Run("fault('stall', drop=True, times=None)");
    // The timeout is far longer than the test should take, so the end must come from the logout.
    auto stalled = Start([&] { return Cgi("cmd=stall", 100 * kLong); });
    // Without this wait the logout could come before the command was sent.
    camera.Await("commands('stall')");
    QivSdk_Logout(handle, 0);
    EXPECT_EQ(stalled.get(), cancelled);

    ASSERT_EQ(Login(), 0);
    EXPECT_TRUE(Works());
    stalled = Start([&] { return Cgi("cmd=stall", 100 * kLong); });
    // The camera's list still holds the stalled command of the first half, so the new one is the
    // second.
    camera.Await("len(commands('stall')) == 2");
    QivSdk_Release(handle);
    EXPECT_EQ(stalled.get(), cancelled);
}

TEST_P(Commands, FilesArriveWhole)
{
    const CTempDir folder;
    const std::string path = folder / "file.bin";
    const Bytes content = RandomBytes(1'500'001);
    WriteFile(path, content);

    int verdict = -1;
    EXPECT_EQ(QivSdk_FwUpgrade(handle, kLong, path.c_str(), &verdict), 0);
    EXPECT_EQ(verdict, 0);
    // The firmware goes over HTTP on the encrypted road too.
    EXPECT_EQ(camera.Run("uploads[0].cmd + ' ' + uploads[0].name + ' ' + requests[-1].road"),
              "fwUpgrade file.bin http");
    EXPECT_TRUE(camera.RunForBytes("uploads[0].data") == content);
    EXPECT_TRUE(Works());

    // Resets the verdict and passes its address in one go, so the 0 of the upgrade cannot pass for
    // a new one.
    EXPECT_EQ(QivSdk_ImportConfig(handle, kLong, path.c_str(), &(verdict = -1)), 0);
    EXPECT_EQ(verdict, 0);
    // The import may return before the camera has the whole file, so the upload is awaited before
    // it is compared.
    camera.Await("len(uploads) == 2");
    EXPECT_TRUE(camera.RunForBytes("uploads[1].data") == content);
    EXPECT_EQ(camera.Run("commands('importConfig')"),
              IsEncrypted() ? "cmd=importConfig&sender=udt" : "cmd=importConfig");
    if (IsEncrypted()) {
        EXPECT_EQ(Words(AwaitEvent(IMPORT_CFG_RESULT))[0], 0);
    }

    camera.Run("requests.clear(); frames.clear()");
    // One path does not exist and the other is the folder itself. Both must fail before a single
    // command is sent.
    for (const std::string& unreadable : {folder / "missing", folder / ""}) {
        EXPECT_EQ(QivSdk_ImportConfig(handle, kLong, unreadable.c_str(), &verdict), 1);
        EXPECT_EQ(QivSdk_FwUpgrade(handle, kLong, unreadable.c_str(), &verdict), 1);
    }
    EXPECT_EQ(camera.Run("commands()"), "");

    // Two faults are queued, one for each import below: the first gives 4, the second 0, and
    // neither touches the verdict.
    camera.Run("fault('importConfig', result=-3); fault('importConfig', result=0)");
    EXPECT_EQ(QivSdk_ImportConfig(handle, kLong, path.c_str(), &(verdict = -1)), 4);
    EXPECT_EQ(QivSdk_ImportConfig(handle, kLong, path.c_str(), &verdict), 0);
    EXPECT_EQ(verdict, -1);
    EXPECT_TRUE(Works());
    // The frames were cleared above, so this counts from there on.
    EXPECT_EQ(camera.RunForInt("len(payloads(1030))"), 0) << "the camera did not ask for the file";
}

TEST_P(Commands, FirmwareOutcomes)
{
    const struct {
        const char* name;
        const char* fault;
        // The result of the call, then the verdict, which stays -1 if none was given. A closed
        // connection counts as success for full.bin but not for a-Patch.bin, so the file's name
        // decides.
        Numbers outcome;
    } cases[] = {
        {"full.bin", "reply=cgi.reply(upgradeResult=3)", {0, 3}},
        {"full.bin", "result=-3", {4, 1}},
        {"full.bin", "result=-5", {0, 0}},
        {"full.bin", "reply='no XML'", {1, -1}},
        {"full.bin", "close=True", {0, 0}},
        {"a-Patch.bin", "close=True", {1, -1}},
    };
    const CTempDir folder;
    const auto upgrade = [&](const char* name) {
        WriteFile(folder / name, RandomBytes(100));
        int verdict = -1;
        const int result = QivSdk_FwUpgrade(handle, kLong, (folder / name).c_str(), &verdict);
        return Numbers{result, verdict};
    };
    for (const auto& row : cases) {
        camera.Run(Format("fault('fwUpgrade', %s)", row.fault));
        EXPECT_EQ(upgrade(row.name), row.outcome) << row.name << ' ' << row.fault;
        EXPECT_TRUE(Works());
    }

    // A camera that drops its session while it takes the firmware is still heard out.
    camera.Run("uploads.clear(); requests.clear(); fault('fwUpgrade', hold=True)");
    auto running = Start([&] { return upgrade("full.bin"); });
    camera.Await("commands('fwUpgrade')");
    camera.Run("link('control').close()");
    // The upgrade's answer is held back until the session's loss has been reported, so the two are
    // sure to overlap.
    AwaitEvent(RECONNECT_EVENT);
    camera.Run("release()");
    EXPECT_EQ(running.get(), (Numbers{0, 0}));

    // A release is no success.
    camera.Run("fault('fwUpgrade', drop=True)");
    running = Start([&] { return upgrade("full.bin"); });
    // The list was cleared before the held upgrade, which was the first; this one is the second.
    camera.Await("len(uploads) == 2");
    QivSdk_Release(handle);
    EXPECT_EQ(running.get(), (Numbers{1, -1}));
}

// Its listening queue full, a camera swallows every attempt to connect after its login's first, as one behind a dead
// link swallows them all. Its encryption probe then hangs, and another camera's command must not wait for it.
TEST(Cameras, OneThatSwallowsItsPacketsHoldsUpNoOther)
{
    CSdkSession live;
    ASSERT_EQ(live.Login(), 0);
    constexpr uint16_t kBlackHole = 8100;
    // With a backlog of 0 and nobody accepting, the login's first connection fills the queue.
    const CWire blackHole = CWire::Listen(kBlackHole, 0);
    const QIVHANDLE dead = QivSdk_Create3("127.0.0.1", "", "", "admin", "secret", kBlackHole, 0, 0, 0, "", QIVIPC_H264,
                                          QIVCNTYPE_IP, QIVSTREAM_MAIN);
    auto login = Start([&] { return QivSdk_Login(dead, nullptr, kLong); });
    // Readable means that this first connection is waiting, so the attempts after it are the ones
    // swallowed.
    ASSERT_TRUE(WaitUntil([&] { return blackHole.IsReadable(); }));
    EXPECT_TRUE(IsStalled(login));

    auto command = Start([&] { return live.Cgi("cmd=getDevName"); });
    ASSERT_EQ(command.wait_for(20s), std::future_status::ready); // Well before the probe's connect could give up.
    EXPECT_TRUE(Contains(command.get(), "Stand-in"));
    // Must come before login.get(), which would otherwise wait for the hung probe.
    QivSdk_Release(dead);
    EXPECT_NE(login.get(), 0);
}

TEST(InChannel, ALateReplyIsDroppedAndALostOneForcesANewLogin)
{
    CSdkSession session("encrypted=True");
    ASSERT_EQ(session.Login(), 0);
    for (int round = 0; round < 2; ++round) {
        session.camera.Run("requests.clear(); fault('echo', hold=True)");
        EXPECT_EQ(session.Cgi("cmd=echo&v=late", kShort), Failed(QIVCMDRET_NOT_SENT));
        session.camera.Await("commands()");
        // Sent while the late reply is still held back. When both arrive, the caller must get its
        // own and not the one before it.
        auto next = Start([&] { return session.Cgi("cmd=echo&v=next"); });
        session.camera.Run("release()");
        EXPECT_TRUE(Contains(next.get(), "next"));
    }
    // Both late replies cost no further frame 12, so the session was not built anew.
    EXPECT_EQ(session.camera.RunForInt("len(payloads(12))"), 1);

    session.camera.Run("fault('echo', drop=True)");
    EXPECT_EQ(session.Cgi("cmd=echo&v=lost", kShort), Failed(QIVCMDRET_NOT_SENT));
    // Waits behind the lost reply and fails with it; the reconnect that follows makes the channel
    // usable again.
    EXPECT_EQ(session.Cgi("cmd=echo&v=behind", kShort), Failed(QIVCMDRET_NOT_SENT));
    EXPECT_EQ(Words(session.AwaitEvent(RECONNECT_EVENT)), (Numbers{0, 2, 2, 1}));
    EXPECT_TRUE(Contains(session.Cgi("cmd=echo&v=again"), "again"));
}

TEST(InChannel, AReleaseDoesNotSitOutAnImport)
{
    CSdkSession session("encrypted=True");
    ASSERT_EQ(session.Login(), 0);
    const CTempDir folder;
    const std::string path = folder / "file.bin";
    WriteFile(path, {});
    // Makes the file large without writing its content, so that the transfer is still going when
    // the release comes.
    std::filesystem::resize_file(path, 200'000'000);
    auto importing = Start([&] { return QivSdk_ImportConfig(session.handle, kLong, path.c_str(), nullptr); });
    session.camera.Await("payloads(1030)");
    QivSdk_Release(session.handle);
    EXPECT_EQ(importing.get(), 1);
}

TEST(InChannel, CommandsGoOverHttpUntilTheProbeAndNeverIntoAHandshake)
{
    CSdkSession session("encrypted=True");
    EXPECT_TRUE(Contains(session.Cgi("cmd=getDevName"), "Stand-in"));
    EXPECT_EQ(session.camera.Run("requests[-1].road"), "http");

    session.camera.Run("fault(600, hold=True)");
    auto login = Start([&] { return session.Login(); });
    session.camera.Await("payloads(600)");
    // The handshake is held open, so the command is refused at once and not sent into it.
    EXPECT_EQ(session.Cgi("cmd=getDevName"), Failed(1));
    session.camera.Run("release()");
    EXPECT_EQ(login.get(), 0);
    // The two frames 600 are all that travelled unencrypted.
    EXPECT_EQ(session.camera.Run("[f.command for f in frames if not f.encrypted]"), "600\n600");
}

TEST(InChannel, AProbeThatFailsDuringAReconnectDoesNotEndTheAttempts)
{
    CSdkSession session("encrypted=True");
    ASSERT_EQ(session.Login(), 0);
    // The fault is planted before the link is closed, so that the probe of the reconnect is the
    // one it hits.
    session.camera.Run("fault('getSWFlag', close=True); link('control').close()");
    // The first frame 12 is from the login. After the failed probe one goes out in clear, and the
    // next is encrypted again, so the attempts went on and probed anew.
    session.camera.Await("[f.encrypted for f in list(frames) if f.command == 12] == [True, False, True]");
    EXPECT_TRUE(WaitUntil([&] { return StateOf(session.handle) == 2; }));
}

TEST(InChannel, AFailedProbeFallsBackToHttp)
{
    // The camera also accepts a session in clear, or the fallback could not log in.
    CSdkSession session("encrypted=True, accepts_clear=True");
    for (const char* fault : {"close=True", "reply='<flag>00</flag>'", "reply='<flag>1101</flag>'", "reply='<flag>'"}) {
        session.camera.Run(Format("fault('getSWFlag', %s)", fault));
        EXPECT_EQ(session.Login(), 0) << fault;
        // Ends the session so that the next round probes again and meets its own fault.
        QivSdk_Logout(session.handle, 0);
    }
    EXPECT_EQ(session.camera.RunForInt("len(payloads(600))"), 0);
}

} // namespace
} // namespace Qiv::Test
