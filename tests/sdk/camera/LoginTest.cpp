#include "Helpers.h"

#include "support/CChildProcess.h"
#include "support/CUndo.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <future>

namespace Qiv::Test {
namespace {

using Session = CBothRoads;
QIV_ON_BOTH_ROADS(Session);

TEST_P(Session, BringsTheSessionUpAndLogoutEndsIt)
{
    EXPECT_EQ(StateOf(handle), 0);
    int privilege = 0;
    const auto start = Clock::now();
    ASSERT_EQ(QivSdk_Login(handle, &privilege, kLong), 0);
    EXPECT_LT(Clock::now() - start, 4s) << "a probe was sat out";
    EXPECT_EQ(privilege, 2);
    EXPECT_EQ(TakeEventIds(handle), (Numbers{9, 6, 5, 3, 4, 8, 12, 7, 11, 1024}));

    EXPECT_EQ(camera.Run("payloads(12)[0][:128] == b'admin'.ljust(64, bytes(1)) + b'secret'.ljust(64, bytes(1))"),
              "True");
    EXPECT_EQ(camera.RunForInt("len(payloads(12)[0])"), IsEncrypted() ? 144 : 136);
    EXPECT_EQ(camera.RunForInt("len(payloads(600))"), IsEncrypted() ? 2 : 0);
    EXPECT_TRUE(Contains(Cgi("cmd=getDevName"), "<devName>Stand-in</devName>"));
    EXPECT_EQ(camera.Run("requests[-1].road"), IsEncrypted() ? "frame" : "http");

    // Asking again, in any of the three ways, queues the settings once more and leaves the camera alone.
    EXPECT_EQ(Login(), 0);
    EXPECT_EQ(StateOf(handle), 2);
    EXPECT_EQ(QivSdk_GetHandleState(handle, &(privilege = 0)), 2);
    EXPECT_EQ(privilege, 2);
    EXPECT_EQ(TakeEventIds(handle), (Numbers{9, 6, 5, 3, 4, 7, 8, 12, 11}));
    EXPECT_EQ(camera.RunForInt("len(payloads(12))"), 1);

    QivSdk_Logout(handle, kLong);
    EXPECT_EQ(StateOf(handle), 3);
    camera.Await("not links");
    EXPECT_EQ(TakeEventIds(handle), Numbers{});
    ASSERT_EQ(Login(), 0);
    EXPECT_TRUE(Contains(Cgi("cmd=getDevName"), "Stand-in"));
}

TEST_P(Session, EachRefusalGivesItsCodeAndState)
{
    const struct {
        const char* script;
        int result;
        int state;
        int logInCommands;
    } cases[] = {
        {"fault(12, result=1)", 2, 7, 0},
        {"fault(12, result=2)", 3, 8, 0},
        // Without a reason, the logIn command is asked for one.
        {"fault(12, result=9); fault('logIn', reply=cgi.reply(logInResult=-4))", 2, 7, 1},
        {"fault(12, result=9); fault('logIn', reply=cgi.reply(logInResult=-2))", 3, 8, 1},
        {"fault(12, result=9); fault('logIn', reply=cgi.reply(logInResult=-1))", 7, 4, 1},
        {"fault(12, result=9); fault('logIn', reply=cgi.reply(logInResult=-3))", 8, 4, 1},
        {"fault(12, result=9); fault('logIn', reply=cgi.reply(logInResult=0))", 11, 4, 1},
        {"fault(12, result=9); fault('logIn', result=-4)", 11, 4, 1},
        {"fault(12, result=9); fault('logIn', reply='nonsense')", 11, 4, 1},
        {"fault(12, result=9); fault('logIn', close=True)", 11, 4, 1},
        {"fault(12, close=True)", QIVCMDRET_CANCELLED, 3, 0},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.script);
        camera.Run(std::string("requests.clear(); ") + refusal.script);
        EXPECT_EQ(Login(), refusal.result);
        EXPECT_EQ(StateOf(handle), refusal.state);
        EXPECT_EQ(camera.RunForInt("len(commands('logIn'))"), refusal.logInCommands);
        tagIpcProfileMsg profile{};
        QivSdk_GetIPCProfile(handle, &profile);
        EXPECT_EQ(int{profile.loginResult}, refusal.result);
        camera.Await("not links");
    }
    EXPECT_EQ(Login(), 0);
}

TEST_P(Session, SilenceAndAbsenceTimeOut)
{
    camera.Run("fault(12, drop=True)");
    auto login = Start([&] { return Login(6000); });
    camera.Await("payloads(12)");
    EXPECT_EQ(StateOf(handle), 1);
    Clock::Advance(61s);
    EXPECT_EQ(login.get(), QIVCMDRET_NOT_SENT);
    EXPECT_EQ(StateOf(handle), 3);

    camera.Run("kill()");
    EXPECT_EQ(Login(kShort), QIVCMDRET_NOT_SENT);

    // A camera that comes up within the time is found.
    login = Start([&] { return Login(); });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(handle) == 1; }));
    camera.Run("restart()");
    EXPECT_EQ(login.get(), 0);
}

TEST_P(Session, ASecondLoginSharesTheFirstAndALogoutEndsBoth)
{
    camera.Run("fault(12, hold=True)");
    auto first = Start([&] { return Login(); });
    camera.Await("payloads(12)");
    EXPECT_EQ(Login(kShort), QIVCMDRET_NOT_SENT);
    auto second = Start([&] { return Login(); });
    camera.Run("release()");
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    EXPECT_EQ(camera.RunForInt("len(payloads(12))"), 1);

    QivSdk_Logout(handle, 0);
    camera.Run("fault(12, drop=True)");
    first = Start([&] { return Login(); });
    camera.Await("len(payloads(12)) == 2");
    QivSdk_Logout(handle, 0);
    EXPECT_EQ(first.get(), QIVCMDRET_CANCELLED);
    EXPECT_EQ(StateOf(handle), 3);
}

TEST_P(Session, TheSessionCommandsSendTheirOwnArguments)
{
    camera.Run("accounts['a&b'] = 'p w&'");
    ASSERT_EQ(Login(), 0);
    LogInResult result{};
    EXPECT_EQ(QivSdk_LogInCGI(handle, kLong, "admin", "wrong", nullptr, &result), 0);
    EXPECT_EQ(result.logInResult, -5);
    EXPECT_EQ(QivSdk_LogInCGI(handle, kLong, "a&b", "p w&", "9", &result), 0);
    EXPECT_EQ(result.logInResult, 0);
    EXPECT_EQ(result.privilege, 2);
    EXPECT_EQ(QivSdk_LogOutCGI(handle, kLong, "a&b", nullptr), 0);
    EXPECT_EQ(QivSdk_UsrBeatHeart(handle, kLong, "a&b", "10.0.0.1", nullptr), 0);

    const std::string group = "&groupId=" + camera.Run("struct.unpack_from('<I', payloads(12)[0], 128)[0]");
    EXPECT_EQ(camera.Run("commands()[1:]"), "cmd=logIn&usrName=a%26b&pwd=p+w%26" + group +
                                                "\ncmd=logOut&usrName=a%26b" + group +
                                                "\ncmd=usrBeatHeart&usrName=a%26b&remoteIp=10.0.0.1" + group);

    // The two result maps, for the camera's 0 to -9.
    const int cgi[] = {0, 7, 2, 4, 1, QIVCMDRET_NOT_SENT, 9, 8, 11, 8};
    const int login[] = {0, 7, 3, 8, 2, 2, 8, 11, 8, 8};
    for (int code = 0; code < 10; ++code) {
        camera.Run("replies['logIn'] = replies['logOut'] = cgi.reply(-" + std::to_string(code) + ")");
        result.privilege = 77;
        EXPECT_EQ(QivSdk_LogOutCGI(handle, kLong, "x", nullptr), cgi[code]) << code;
        EXPECT_EQ(QivSdk_LogInCGI(handle, kLong, "x", "y", nullptr, &result), login[code]) << code;
        EXPECT_EQ(result.privilege, code == 0 ? -1 : 77);
    }
    for (const auto& [reply, code] : {std::pair{"no XML", 1},
                                      {"<CGI_Result></CGI_Result>", 7},
                                      {"<CGI_Result><result></result></CGI_Result>", 12}}) {
        camera.Run("replies['logOut'] = " + PyText(reply));
        EXPECT_EQ(QivSdk_LogOutCGI(handle, kLong, "x", nullptr), code) << reply;
    }
}

TEST_P(Session, NoPasswordReachesTheLog)
{
    const CTempDir folder;
    const std::string log = folder / "sdk.log";
    WriteFile(folder / "file.bin", RandomBytes(3000));
    camera.Run("snapshot = b'\\xff\\xd8' * 600; autoplay = False; clip = Clip(b'', 'h264', (2, 2))");
    testing::internal::CaptureStdout();
    QivSdk_SetLogPath(log.c_str(), 1);
    QivSdk_SetLogLevel(4);

    Use(Create("admin", "secretive"));
    EXPECT_EQ(Login(), 2);
    Use(Create());
    camera.Run("fault(12, result=9)");
    EXPECT_EQ(Login(), 11);
    EXPECT_EQ(Login(), 0);
    EXPECT_EQ(QivSdk_OpenVideo(handle, 0, kLong), 0);
    EXPECT_EQ(QivSdk_SnapPicture2(handle, kLong, (folder / "a.jpg").c_str()), 0);
    EXPECT_EQ(QivSdk_ImportConfig(handle, kLong, (folder / "file.bin").c_str(), nullptr), 0);
    EXPECT_EQ(QivSdk_FwUpgrade(handle, kLong, (folder / "file.bin").c_str(), nullptr), 0);
    EXPECT_EQ(QivSdk_FwUpgrade(handle, kLong, (folder / "missing").c_str(), nullptr), 1);
    EXPECT_TRUE(Contains(Cgi("cmd=changePassword&usrName=admin&oldPwd=secret&newPwd=secret2"), ">0<"));
    EXPECT_TRUE(Contains(Cgi("cmd=echo&password=secret2"), "secret2"));
    EXPECT_EQ(Cgi("cmd=echo&password=secret2\n"), Failed(7));
    camera.Run("kill()");
    AwaitEvent(CONNECT_ERR_EVENT);
    Cgi("cmd=echo&password=secret2");
    Use(0);

    QivSdk_SetLogLevel(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string written(AsText(ReadFile(log)));
    EXPECT_TRUE(Contains(written, "QivSdk_Login handle="));
    EXPECT_TRUE(Contains(written, "Login failed!!pLoginRst->rst = 2"));
    EXPECT_FALSE(Contains(printed + written, "secret"));
}

TEST(Addresses, ACameraWithTwoPortsIsNotProbed)
{
    CSdkSession session("media_port=0");
    ASSERT_NE(session.camera.WebPort(), session.camera.MediaPort());
    ASSERT_EQ(session.Login(), 0);
    EXPECT_TRUE(Contains(session.Cgi("cmd=getDevName"), "Stand-in"));
    EXPECT_EQ(session.camera.Run("list(http_targets)"), "/cgi-bin/CGIProxy.fcgi?usr=admin&pwd=secret&cmd=getDevName");
}

TEST(Addresses, TheDdnsNameIsTriedWhenTheAddressFails)
{
    CSdkSession session("host='127.0.0.9'");
    const uint16_t port = session.camera.WebPort();
    session.Use(QivSdk_Create3("127.0.0.1", "127.0.0.9", nullptr, "admin", "secret", 1, 1, port, 0, nullptr,
                               QIVIPC_H264, QIVCNTYPE_IP, QIVSTREAM_MAIN));
    ASSERT_EQ(session.Login(), 0);
    EXPECT_TRUE(Contains(session.Cgi("cmd=getDevName"), "Stand-in"));
}

TEST(Handles, LiveUntilTheirLastRelease)
{
    CSdkSession session;
    EXPECT_EQ(QivSdk_Init(), 0);
    const QIVHANDLE handle = session.handle;
    QIVHANDLE_STATE state = -1;
    EXPECT_EQ(QivSdk_RetainHandle(handle, &state), 0);
    QivSdk_Release(handle);
    ASSERT_EQ(session.Login(), 0);
    QivSdk_Release(handle);
    session.camera.Await("not links");

    char buffer[16];
    int length = sizeof buffer;
    EXPECT_EQ(QivSdk_CheckHandle(handle, &state), 5);
    EXPECT_EQ(session.Login(), 0xf000000);
    EXPECT_EQ(QivSdk_GetRawData(handle, buffer, length, &length), 0xf000000);
    EXPECT_EQ(QivSdk_NetSnap(handle, kLong, buffer, &length), 7);

    QivSdk_DeInit();
    EXPECT_EQ(QivSdk_Init(), 1);
    session.Use(session.Create());
    EXPECT_EQ(session.Login(), 0);
}

TEST(Handles, WithoutARoadEveryCallSaysSo)
{
    CSdkSession session;
    for (const auto& [uid, connectType] :
         {std::pair{"", 2}, {"Q12QVK78901234", QIVCNTYPE_P2P}, {"Q2345678901234567V", QIVCNTYPE_P2P}}) {
        session.Use(QivSdk_Create3("127.0.0.1", "", uid, "admin", "secret", session.camera.WebPort(), 0, 0, 0, "",
                                   QIVIPC_H264, connectType, QIVSTREAM_MAIN));
        QIVEVET_DATA event;
        EXPECT_EQ(session.Login(), 0xfd00000) << uid;
        EXPECT_EQ(session.Cgi("cmd=snapPicture"), Failed(0xfd00000));
        EXPECT_EQ(QivSdk_OpenVideo(session.handle, 0, kLong), 0xfd00000);
        EXPECT_EQ(QivSdk_SnapFile(session.handle, kLong, ""), 0xfd00000);
        EXPECT_EQ(QivSdk_GetEvent(session.handle, &event), 0xfd00000);
        EXPECT_EQ(QivSdk_RebootSystem(session.handle, kLong), 0xfd00000);
        EXPECT_EQ(QivSdk_RebootSystem(session.handle, 0), connectType == QIVCNTYPE_P2P ? 0xff00000 : 0xfd00000)
            << "a frame road tests its time first";
        QivSdk_Logout(session.handle, 0);
    }
}

} // namespace
} // namespace Qiv::Test

namespace Qiv::Test {
namespace {

// The lines of the SDK's log file that hold `piece`, once there is one, or none after the given real time.
std::string LogLineWith(const std::filesystem::path& log, std::string_view piece, std::chrono::seconds patience)
{
    std::string found;
    WaitUntil(
        [&] {
            if (!std::filesystem::exists(log))
                return false;
            const Bytes text = ReadFile(log);
            const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
            const size_t at = all.find(piece);
            if (at != std::string_view::npos)
                found = all.substr(all.rfind('\n', at) + 1, all.find('\n', at) - all.rfind('\n', at) - 1);
            return !found.empty();
        },
        patience);
    return found;
}

// A wrong port, a wrong name and a host that keeps silent are told apart: the log says which within a second of the
// login's start, while the login tries on until its time-out.
TEST(Connection, EachCauseIsLoggedAtOnceWhileTheLoginTriesOn)
{
    // In a mount namespace of this test's own, a name server that knows no camera.example stands in for the system's.
    CTempDir folder;
    WriteFile(folder / "resolv.conf", AsBytes(std::string_view("nameserver 127.0.0.53\n")));
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount((folder / "resolv.conf").c_str(), "/etc/resolv.conf", "none", MS_BIND, nullptr), 0);
    // The namespace stays this thread's, where the tests after this one run: a file left mounted there would be gone
    // with its folder, and the next mount on it refused.
    const CUndo systemFile({"umount", "/etc/resolv.conf"});
    CChildProcess dnsmasq({"sh", "-c",
                           "exec dnsmasq --no-daemon --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces "
                           "--listen-address=127.0.0.53 --local=/example/ 2>&1"});
    ASSERT_NE(dnsmasq.ReadLine().find("started"), std::string::npos);
    // Port 2 drops what comes, as a host that is off or a firewall would.
    RunCommand({"nft", "add table ip silent; add chain ip silent c { type filter hook input priority 0; }; "
                       "add rule ip silent c tcp dport 2 drop"});
    const CUndo silent({"nft", "delete table ip silent"});

    const std::filesystem::path log = folder / "sdk.log";
    QivSdk_SetLogPath(log.c_str(), 1);
    QivSdk_SetLogLevel(1);
    QivSdk_Init();
    const struct {
        const char* host;
        int port;
        const char* cause;
    } cases[] = {{"127.0.0.1", 1, "Connection to 127.0.0.1:1 refused"},
                 {"camera.example", 1, "Unknown host camera.example: no such name (127.0.0.53)"},
                 {"127.0.0.1", 2, "No answer from 127.0.0.1:2"}};
    for (const auto& wrong : cases) {
        const QIVHANDLE handle = QivSdk_Create3(wrong.host, "", "", "admin", "secret", wrong.port, wrong.port, 0, 0, "",
                                                QIVIPC_H264, QIVCNTYPE_IP, QIVSTREAM_MAIN);
        const auto start = std::chrono::steady_clock::now();
        auto login = Start([&] { return QivSdk_Login(handle, nullptr, 500); });
        EXPECT_NE(LogLineWith(log, wrong.cause, 5s), "") << wrong.host;
        const auto told = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(login.wait_for(0s), std::future_status::timeout) << "the login gave up before its time-out";
        EXPECT_EQ(login.get(), QIVCMDRET_NOT_SENT);
        // A refusal and a name server's answer come at once, and silence is told long before the login gives up.
        EXPECT_LT(told, 1s) << wrong.cause;
        std::printf("%s: told after %.3f s, result after %.3f s\n", wrong.cause,
                    std::chrono::duration<double>(told).count(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        QivSdk_Release(handle);
    }
    QivSdk_SetLogLevel(0);
    QivSdk_SetLogPath("", 0);
}

} // namespace
} // namespace Qiv::Test
