// Connects that fail, and the library's start and stop around them.
#include "base/Settings.h"
#include "base/Text.h"
#include "idlink/Service.h"
#include "support/CNoDescriptors.h"
#include "support/CScopedSetting.h"

#include <sys/resource.h>

#include <set>

namespace Qiv::Test {
namespace {

ptrdiff_t CountEntries(const char* folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

void ExpectEverySlotFree()
{
    for (int sid = 0; sid < 128; ++sid)
        ASSERT_EQ(IDLINK_Get_SessionID(), sid);
    EXPECT_EQ(IDLINK_Get_SessionID(), -18);
}

struct Failure {
    int code;
    const char* server;
    // What the server must have heard before time may fly. Null where no time-out is involved.
    const char* waitsAfter = nullptr;
    void (*prepare)() = nullptr;
};

const Failure kFailures[] = {
    {-10, "answers = {0x000B: (0x0008, b'')}"},
    {-45, "answers = {0x0211: (0x0213, words(-6))}"},
    {-90, "answers = {0x0211: (0x0227, b'')}"},
    {-40, "options = 0", nullptr, [] { IDLINK_Set_Anvance_Mode(IDLINK_GUARD, 1); }},
    {-40, "answers = {0x0205: (0x000A, b'')}", nullptr, IDLINK_TCPRelayOnly_TurnOn},
    {-45, "verdicts = {'127.0.0.2': [-6]}"},
    {-43, "verdicts = {'127.0.0.2': [-7, -5]}"},
    {-48, "verdicts = {'127.0.0.2': [-1]}"},
    {-24, "version = 6; verdicts = {'127.0.0.2': [-1]}"},
    {-60, "deaf_udp = deaf_tcp = True", "asked(0x000B) == 2"},
    {-1, "deaf_udp = {0x8003}; deaf_tcp = {0x0211}", "asked(0x0211) and count(0x8003)"},
    {-19, "deaf_udp = deaf_tcp = {0x0211}", "asked(0x0211) == 2"},
    {-19, "deaf_tcp = {0x0211}", "asked(0x0211)", IDLINK_TCPRelayOnly_TurnOn},
    {-32, "deaf_tcp = True", "asked(0x000B)", IDLINK_TCPRelayOnly_TurnOn},
    {-42, "", "asked(0x0205)"},
    {-42, "", "asked(0x0205)", IDLINK_TCPRelayOnly_TurnOn},
    {-42, "relays = True; deaf_udp = {0x0209}", "asked(0x0209)"},
    {-42, "relays = True; deaf_tcp = {0x0209}", "asked(0x0209)", IDLINK_TCPRelayOnly_TurnOn},
};

TEST(Connect, EachFailureGivesItsCode)
{
    const CScopedSetting testHosts("QIV_IDLINK_TEST_HOSTS", "127.0.0.2");
    CStandInIdLinkService service;
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    service.Run("import socket; host = socket.create_server(('127.0.0.2', 80), backlog=100)");

    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.server);
        service.Run("introduces = relays = False; answers = verdicts = {}; deaf_udp = deaf_tcp = (); options = 0x0400; "
                    "version = 16");
        service.Run(Format("forget(); %s", failure.server));
        const CClient client;
        IDLINK_Set_Anvance_Mode(IDLINK_GUARD, 0);
        if (failure.prepare)
            failure.prepare();
        auto connect = Start([] { return CClient::Connect(); });
        if (failure.waitsAfter)
            service.Await(failure.waitsAfter);
        EXPECT_EQ(failure.waitsAfter ? RunOutOfTime(std::move(connect)) : connect.get(), failure.code);
        EXPECT_EQ(IDLINK_Get_SessionID(), 0);
    }
}

TEST(Connect, WithoutAnyServiceThereIsNoNetwork)
{
    const CScopedSetting noTestHosts("QIV_IDLINK_TEST_HOSTS", nullptr);
    const CClient client;
    EXPECT_EQ(RunOutOfTime(Start([] { return CClient::Connect(); })), -41);
}

TEST(Connect, FullDeviceRefuses)
{
    CConnection connection("relays=False", {}, [](Options& options) { options.sessionCount = 1; });
    EXPECT_EQ(CClient::Connect(), -48);
    EXPECT_EQ(connection.device.Listen(), -18);
}

TEST(Connect, UnansweredHellosLeaveTheFieldToTheTcpRelay)
{
    CStandInIdLinkService service;
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    service.Run("deaf_udp = {0x8003}");
    const CClient client;
    auto connect = Start([] { return CClient::Connect("camera00000000000001"); });
    service.Await("asked(0x0211)");
    ASSERT_TRUE(WaitUntil([&] {
        Clock::Advance(20ms);
        return service.Run("asked(0x0205)") == "1";
    }));
    const auto info = CClient::Info(connect.get());
    EXPECT_EQ(info.relayKind, 2);
    EXPECT_STREQ(info.uid, kIdLinkUid);
}

TEST(Connect, TcpRelayHasItsOwnMinuteAfterASlowPreCheck)
{
    CStandInIdLinkService service;
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    service.Run("deaf_tcp = {0x0211, 0x0205}");
    const CClient client;
    IDLINK_TCPRelayOnly_TurnOn();
    auto connect = Start([] { return CClient::Connect(); });

    service.Await("asked(0x0211)");
    service.Run("deaf_tcp = {0x0205}");
    Clock::Advance(35s);
    service.Await("asked(0x0205)");
    service.Run("deaf_tcp = ()");
    Clock::Advance(35s);
    EXPECT_EQ(connect.get(), 0);
}

TEST(Connect, StopEndsAConnectThatReservedItsOwnSession)
{
    CStandInIdLinkService service("deaf_udp=True, deaf_tcp=True");
    IDLINK_Set_Max_Session_Number(1);
    const CClient client;
    IDLINK_Set_Max_Session_Number(128);
    auto connect = Start([] { return IDLINK_Connect_ByUID(kIdLinkUid); });
    service.Await("asked(0x000B)");
    EXPECT_EQ(IDLINK_Get_SessionID(), -18);
    IDLINK_Connect_Stop();
    EXPECT_EQ(connect.get(), -27);
    const int sid = IDLINK_Get_SessionID();
    EXPECT_EQ(sid, 0);
    // The library's stop holds, a device's login over TCP included, until a connect begins: one on the session just
    // reserved, stopped by its own flag, ends it, so that the tests after this one find none.
    auto clearing = Start([sid] { return IDLINK_Connect_ByUID_Parallel(kIdLinkUid, sid); });
    IDLINK_Connect_Stop_BySID(sid);
    EXPECT_EQ(clearing.get(), -27);
}

TEST(Connect, TwoHundredFailuresLeaveEverySlotFree)
{
    CStandInIdLinkService service;
    const CClient client;
    ASSERT_EQ(CClient::Connect(), -90);
    const auto descriptors = CountEntries("/proc/self/fd");
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(CClient::Connect("CAMERA-0000000000001"), -10);
        ASSERT_EQ(IDLINK_Connect_ByUID(kIdLinkUid), -90);
        const int sid = IDLINK_Get_SessionID();
        IDLINK_Connect_Stop_BySID(sid);
        ASSERT_EQ(IDLINK_Connect_ByUID_Parallel(kIdLinkUid, sid), -27);
    }
    EXPECT_EQ(IDLINK_Connect_ByUID_Parallel(kIdLinkUid, 0), -14);
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
    ExpectEverySlotFree();
    service.Await("count(0x0804) and last(0x0804)[38:44] == b'\\xff\\0' + words(-90)");
}

TEST(Connect, StrangersCannotSpeakForTheServers)
{
    CStandInIdLinkService service;
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    service.Run("deaf_udp = {0x0211}; deaf_tcp = True; forget()");
    const CClient client;
    auto connect = Start([] { return CClient::Connect(); });
    service.Await("asked(0x0211)");
    const std::string refusals = Format(
        "[wire.packet(t, 0x43, (b'%s' + words(-6)).ljust(300, b'\\1')) for t in (8, 0x213, 0x206, 0x106)]", kIdLinkUid);
    service.Run(
        Format("for port in %d, %d: attack.send(port, %s)", CClient::UdpPort(), device.UdpPort(), refusals.c_str()));
    // Nor can a server ban a client, or a device under another UID.
    service.Run(Format("attack.send(%d, %s[3:], '127.0.0.2')", CClient::UdpPort(), refusals.c_str()));
    service.Run(Format("attack.send(%d, [wire.packet(0x106, 0x43, b'\\1' * 272)], '127.0.0.2')", device.UdpPort()));
    service.Run("deaf_udp = ()");
    EXPECT_EQ(connect.get(), 0);
    EXPECT_EQ(device.Listen(), 0);
}

TEST(Lifetime, StopEndsEveryBlockedCallAndASecondStartWorks)
{
    CConnection connection;
    const int rdt = connection.OpenRdt(0).first;
    connection.service.Run("deaf_udp = deaf_tcp = {0x0211}; forget()");
    char buffer[2];
    std::future<int> calls[] = {
        Start([] { return CClient::Connect(); }),
        Start([] { return IDLINK_Connect_ByUID(kIdLinkUid); }),
        Start([] { return IDLINK_Listen(0); }),
        Start([&] { return RDT_Create(connection.sid, 0, 1); }),
        Start([&] { return RDT_Read(rdt, buffer, 1, INT32_MAX); }),
        Start([&] { return IDLINK_Session_Read(connection.sid, buffer + 1, 1, INT32_MAX, 0); }),
    };
    connection.service.Await("asked(0x0211)");
    EXPECT_TRUE(std::ranges::all_of(calls, IsStalled<int>));
    EXPECT_EQ(IDLINK_Initialize2(0), -3);
    EXPECT_EQ(RDT_DeInitialize(), -10018);

    EXPECT_EQ(IDLINK_DeInitialize(), 0);
    for (auto& call : calls)
        EXPECT_TRUE((std::set{-12, -13}.contains(call.get())));
    EXPECT_EQ(IDLINK_DeInitialize(), -12);

    connection.service.Run("deaf_udp = ()");
    ASSERT_EQ(IDLINK_Initialize(), 0);
    EXPECT_EQ(CClient::Connect(), 0);
    EXPECT_EQ(RDT_Write(rdt, "x", 1), -12);
}

TEST(Lifetime, FailedStartLeavesNothingBehind)
{
    CLibrary library;
    const Config config = Config::FromSettings().value();
    const auto threads = CountEntries("/proc/self/task");
    const int result = [&] {
        const CNoDescriptors none;
        return library.Start(config);
    }();
    EXPECT_EQ(result, -5);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
    EXPECT_EQ(library.Start(config), 0);
}

TEST(Lifetime, WithoutASessionNothingIsScheduled)
{
    CConnection connection("introduces=False");
    const int rdt = connection.OpenRdt(0).first;
    RDT_Abort(rdt);
    IDLINK_Session_Close(connection.sid);
    connection.device.library.Stop();

    const auto wakeUps = [] {
        rusage process{};
        rusage self{};
        getrusage(RUSAGE_SELF, &process);
        getrusage(RUSAGE_THREAD, &self);
        return process.ru_nvcsw - self.ru_nvcsw;
    };
    // Any timer would fire at each step. A sanitizer's own thread wakes ten times a second.
    EXPECT_TRUE(WaitUntil([&] {
        const long before = wakeUps();
        for (int i = 0; i < 20; ++i) {
            Clock::Advance(1min);
            std::this_thread::sleep_for(1ms);
        }
        return wakeUps() - before < 5;
    }));
}

TEST(ConnectRules, ChooseThePathsByNatAndMode)
{
    using enum ConnectAction;
    const auto inUdpPhase = [](DeviceMode mode, P2pState p2p, int deviceNat, bool parallelAllowed = true) {
        return Decide({.phase = ConnectPhase::Udp, .p2p = p2p, .deviceMode = mode},
                      {.parallelAllowed = parallelAllowed, .ownNat = 2, .deviceNat = deviceNat})
            .action;
    };
    EXPECT_EQ(inUdpPhase(DeviceMode::Parallel, P2pState::Idle, 3), Punch);
    EXPECT_EQ(inUdpPhase(DeviceMode::Parallel, P2pState::Idle, 10), SkipPunching);
    EXPECT_EQ(inUdpPhase(DeviceMode::Parallel, P2pState::Punching, 2), RequestUdpRelay);
    EXPECT_EQ(inUdpPhase(DeviceMode::Parallel, P2pState::Punching, 2, false), Wait);
    EXPECT_EQ(inUdpPhase(DeviceMode::Sequential, P2pState::Idle, 2), PunchBriefly);
    EXPECT_EQ(inUdpPhase(DeviceMode::Sequential, P2pState::Idle, 3), SkipPunching);
    EXPECT_EQ(inUdpPhase(DeviceMode::Sequential, P2pState::TimedOut, 2), RequestUdpRelay);

    const auto withUdpFailed = [](UdpState udp, TcpState tcp, LanState lan = LanState::Skipped) {
        return Decide(
            {.phase = ConnectPhase::Finding, .udp = udp, .tcp = tcp, .lan = lan, .refused = {.tcpRelay = true}}, {});
    };
    EXPECT_EQ(withUdpFailed(UdpState::QueryUnanswered, TcpState::NoServer), (Decision{Fail, -33}));
    EXPECT_EQ(withUdpFailed(UdpState::QueryUnanswered, TcpState::NoServer, LanState::Searching), Decision{});
    EXPECT_EQ(withUdpFailed(UdpState::HelloUnanswered, TcpState::PreChecked), Decision{EnterTcpRelay});
}

} // namespace
} // namespace Qiv::Test
