// The process's library as a device, and as a searcher of the LAN.
#include "base/Poll.h"
#include "base/Socket.h"
#include "base/Text.h"
#include "idlink/Service.h"
#include "idlink/session/Connect.h"

#include <sys/socket.h>

namespace Qiv::Test {
namespace {

unsigned LoginInfo()
{
    unsigned info = 0;
    IDLINK_Get_Login_Info(&info);
    return info;
}

// Lets time fly until the condition holds.
bool InTime(const std::function<bool()>& condition)
{
    return WaitUntil([&] {
        Clock::Advance(200ms);
        return condition();
    });
}

// Puts back the count of invalid UIDs given to the login: it outlives the library's stops, and after three even a valid
// UID is refused, so that a test that gives one would fail on its third run in one process.
class CInvalidUidsUndone {
public:
    CInvalidUidsUndone()
    {
        CLibrary::Instance().Configure([this](const Options& options) { m_count = options.invalidUidCount; });
    }
    ~CInvalidUidsUndone()
    {
        CLibrary::Instance().Configure([this](Options& options) { options.invalidUidCount = m_count; });
    }

    CInvalidUidsUndone(const CInvalidUidsUndone&) = delete;
    CInvalidUidsUndone& operator=(const CInvalidUidsUndone&) = delete;

private:
    unsigned m_count = 0;
};

TEST(Device, StaysLoggedInAndObeysItsServers)
{
    const CInvalidUidsUndone invalidUids;
    CStandInIdLinkService service;
    const CClient library;
    const auto period = [&] { return service.RunForInt("last(0x0105)[210]"); };
    EXPECT_EQ(IDLINK_Device_Login("CAMERA0000000000001", nullptr, nullptr), -10);
    ASSERT_EQ(IDLINK_Device_Login("camera00000000000001", "viewer", "secret"), 0);
    EXPECT_EQ(IDLINK_Device_Login(kIdLinkUid, nullptr, nullptr), -11);
    service.Await("count(0x0105) and last(0x0105)[210] == 25");
    EXPECT_EQ(LoginInfo(), 7u);
    EXPECT_EQ(service.Run("last(0x0105)[:20] + last(0x000B)[20:21]"), std::string(kIdLinkUid) + "\1");

    service.Run("device = heard[0x0105][-1][2]; uid = last(0x0105)[:20]");
    service.Run("send(device, 0x0109, 0x41, uid); send(device, 0x0A07, 0x41, uid + words(5, 6))");
    service.Await("count(0x0A08) and last(0x0A08)[:32] == uid + words(16, 5, 6)");
    // The answer's two times are the wall clock's milliseconds.
    EXPECT_EQ(service.Run("(lambda first, second, now: first == second and abs((first - now + 2**31) % 2**32 - 2**31) "
                          "< 5000)(int.from_bytes(last(0x0A08)[32:36], 'little'), "
                          "int.from_bytes(last(0x0A08)[36:40], 'little'), int(__import__('time').time() * 1000))"),
              "True");
    EXPECT_EQ(LoginInfo(), 15u);

    service.Run("deaf_udp = True");
    EXPECT_TRUE(InTime([&] { return period() == 1; }));
    EXPECT_EQ(service.Run("sum(body[210] == 10 for _, body, _ in heard[0x0105]) >= 10"), "True");
    EXPECT_EQ(LoginInfo(), 11u);
    service.Run("deaf_udp = (); changes_ports = True");
    EXPECT_TRUE(InTime([&] { return period() == 5; }));

    auto listen = Start([] { return IDLINK_Listen(0); });
    service.Run("bans = True");
    EXPECT_EQ(RunOutOfTime(std::move(listen)), -59);
    IDLINK_DeInitialize();
    IDLINK_Initialize();
    EXPECT_EQ(IDLINK_Listen(1), -13);
}

TEST(Device, EveryFailedLoginCanBeRetriedAndTcpIsReconnected)
{
    CStandInIdLinkService service("answers={0x000B: (0x0008, b'')}");
    const CClient library;
    const auto logIn = [] { return IDLINK_Device_Login(kIdLinkUid, nullptr, nullptr); };
    EXPECT_EQ(logIn(), -10);
    service.Run("answers = {}; deaf_udp = {0x8003}");
    auto login = Start(logIn);
    service.Await("count(0x8003)");
    EXPECT_EQ(RunOutOfTime(std::move(login)), -1);

    IDLINK_TCPRelayOnly_TurnOn();
    ASSERT_EQ(logIn(), 0);
    service.Await("count(0x0105) >= 2 and last(0x0105)[36] == 10");
    service.Run("forget(); drop_connections()");
    EXPECT_TRUE(InTime([&] { return service.Run("count(0x8001) > 0 and asked(0x0105)") == "1"; }));
}

TEST(Device, ReportsItsLoginAndCertifiesAClient)
{
    static std::atomic<unsigned> info;
    static std::atomic<int> loginLength;
    CStandInIdLinkService service("relays=False");
    AddLan();
    const CClient library;
    IDLINK_Set_Device_Name("Porch");
    IDLINK_Get_Login_Info_ByCallBackFn([](unsigned bits) { info = bits; });
    IDLINK_Register_LoginPacketCallback([](const char*, int length, const sockaddr_in*) { loginLength = length; },
                                        IDLINK_GUARD);
    ASSERT_EQ(IDLINK_Device_Login(kIdLinkUid, nullptr, nullptr), 0);
    ASSERT_TRUE(WaitUntil([] { return info == 7; }));
    IDLINK_UnRegister_LoginPacketCallback(IDLINK_GUARD);
    EXPECT_EQ(loginLength, 288);
    EXPECT_EQ(IDLINK_Get_Nat_Type(IDLINK_GUARD), 2);
    service.Await("len(devices) == 2");

    IDLINK_NAMED_LAN_DEVICE found{};
    EXPECT_TRUE(WaitUntil([&] { return IDLINK_Lan_Search2(&found, 1, 1) == 1; }));
    EXPECT_STREQ(found.name, "Porch");

    CEndpoint client([](Options& options) { options.lanTimeout = 0ms; });
    auto listen = Start([] { return IDLINK_Listen2(0, "key", IDLINK_SECURE_ALWAYS); });
    EXPECT_TRUE(WaitUntil([] { return CLibrary::Instance().Call([](Context& ctx) { return ctx.device.listens; }); }));
    EXPECT_EQ(client.library.Call(ConnectSecurely, kIdLinkUid, "key", unsigned{IDLINK_SECURE_ALWAYS}), 0);
    const auto session = CClient::Info(listen.get());
    EXPECT_EQ(std::pair(session.role, session.isProtected), (std::pair<uint8_t, uint8_t>(1, 1)));
}

TEST(Device, OneListenRunsAtATime)
{
    const CClient library;
    auto listen = Start([] {
        int result = 0;
        while ((result = IDLINK_Listen(0)) == -17) {
        }
        return result;
    });
    EXPECT_TRUE(WaitUntil([] { return IDLINK_Listen(1) == -17; }));
    IDLINK_Listen_Exit();
    EXPECT_EQ(listen.get(), -39);
}

TEST(Device, MastersCanBeNamed)
{
    CStandInIdLinkService service;
    EXPECT_EQ(IDLINK_Initialize_Internal(0, "a", nullptr, nullptr, nullptr, 1, 0), 99999);
    EXPECT_EQ(IDLINK_Initialize_Internal(0, nullptr, nullptr, "a", nullptr, 1, IDLINK_GUARD), -28);
    ASSERT_EQ(IDLINK_Initialize_Internal(4100, nullptr, "localhost", nullptr, nullptr, 1, IDLINK_GUARD), 0);
    EXPECT_EQ(IDLINK_Device_Login(kIdLinkUid, nullptr, nullptr), 0);
    const sockaddr_in* masters = nullptr;
    int count = 0;
    getMasterList(&masters, &count, IDLINK_GUARD);
    EXPECT_EQ(Address::From(masters[0]), (Address{0x7F000002, 10240}));
    EXPECT_EQ(Address::From(masters[1]), (Address{0x7F000001, 10240}));
    EXPECT_EQ(IDLINK_ReInitSocket(4100), 0);
    IDLINK_DeInitialize();
}

// Devices that know no servers.
class Lan : public testing::Test {
protected:
    Lan() { AddLan(); }

    CLibrary& AddDevice(const char* uid, unsigned sessionCount = 128)
    {
        Config config = Config::FromSettings().value();
        config.masterNames = {"0.0.0.0"};
        CLibrary& device = devices.emplace_back();
        device.Configure([&](Options& options) {
            options.deviceName = std::string("Name of ") + uid;
            options.sessionCount = sessionCount;
        });
        EXPECT_EQ(device.Start(config) + device.Call(DeviceLogin, uid), 0);
        return device;
    }

    std::list<CLibrary> devices;
    CClient client;
};

TEST_F(Lan, SearchesListEachDeviceOnceAndKeepToTheirArrays)
{
    for (const char* uid : {"AAAAAAAAAAAAAAAAAAAA", "bbbbbbbbbbbbbbbbbbbb", "CCCCCCCCCCCCCCCCCCCC"})
        AddDevice(uid);
    ASSERT_EQ(IDLINK_Search_Device_Start(0, 0), 0);
    EXPECT_EQ(IDLINK_Search_Device_Start(0, 0), -57);

    std::vector<IDLINK_LAN_DEVICE> two(2);
    EXPECT_TRUE(WaitUntil([&] { return IDLINK_Lan_Search(two.data(), 2, 100) == 2; }));
    EXPECT_STREQ(two[1].ip, "10.7.0.1");
    std::vector<IDLINK_NAMED_LAN_DEVICE> named(5);
    EXPECT_TRUE(WaitUntil([&] { return IDLINK_Lan_Search2_Ex(named.data(), 5, 100, 30) == 3; }));
    const auto second = std::ranges::find(named, 'B', [](const auto& device) { return device.uid[0]; });
    ASSERT_NE(second, named.end());
    EXPECT_STREQ(second->name, "Name of bbbbbbbbbbbbbbbbbbbb");

    std::vector<IDLINK_FOUND_DEVICE> found(5);
    for (const auto& [capacity, all, count] : {std::tuple{2, 0, 2}, {5, 0, 1}, {5, 0, 0}, {5, 1, 3}, {5, 2, -46}})
        EXPECT_EQ(IDLINK_Search_Device_Result(found.data(), capacity, all), count);
    EXPECT_EQ(IDLINK_Search_Device_Stop(), 0);
    ASSERT_EQ(IDLINK_Search_Device_Start(1000, 0), 0);
    EXPECT_TRUE(InTime([&] { return IDLINK_Search_Device_Result(found.data(), 5, 1) == -56; }));
}

TEST_F(Lan, CapabilitiesAreThoseOfTheUidAsked)
{
    AddDevice(kIdLinkUid);
    IDLINK_CAPABILITY capability{};
    EXPECT_TRUE(WaitUntil(
        [&] { return IDLINK_Get_Capability(kIdLinkUid, &capability, IDLINK_GUARD) == 0 && capability.status == 1; }));
    EXPECT_EQ(std::tuple(std::string(capability.uid), capability.flags[6]), std::tuple(kIdLinkUid, 1));
    capability = {};
    EXPECT_EQ(
        RunOutOfTime(Start([&] { return IDLINK_Get_Capability("ANOTHER0000000000000", &capability, IDLINK_GUARD); })),
        0);
    EXPECT_EQ(capability.status, 0);
}

// Only a device is searched for. A client that answered would send anyone's packets, larger, to anyone.
TEST_F(Lan, AClientAnswersNoSearch)
{
    CStandInIdLinkService service;
    IDLINK_LAN_DEVICE found{};
    EXPECT_EQ(IDLINK_Lan_Search(&found, 1, 1), 0); // which opens the client's socket
    const CFd searcher = Net::OpenSocket(SOCK_DGRAM);
    ASSERT_TRUE(Net::Bind(searcher.Get(), Net::MakeAddress(0x7F000009, 0)));
    const sockaddr_in clientSocket = Net::MakeAddress(INADDR_LOOPBACK, static_cast<uint16_t>(CClient::UdpPort()));
    for (const char* body : {"b''", "bytes(52)"}) {
        const Bytes search = service.RunForBytes(Format("wire.packet(0x0601, 0x21, %s)", body));
        ASSERT_EQ(::sendto(searcher.Get(), search.data(), search.size(), 0,
                           reinterpret_cast<const sockaddr*>(&clientSocket), sizeof clientSocket),
                  std::ssize(search));
    }
    EXPECT_EQ(WaitReadable(searcher.Get(), {}, After(1s)), PollResult::Timeout);
}

TEST_F(Lan, RequestHoldsADevicesSessionOnlyForHalfAMinute)
{
    CLibrary& device = AddDevice(kIdLinkUid, 1);
    const auto isFull = [&] { return device.Call([](Context& ctx) { return ctx.sessions[0] != nullptr; }) == 1; };
    CStandInIdLinkService service("deaf_udp=True, deaf_tcp=True");
    service.Run(
        Format("attack.send(32761, [wire.packet(0x0601, 0x21, b'%s' + bytes(16) + words(1, 2, 3, 1))])", kIdLinkUid));
    ASSERT_TRUE(WaitUntil(isFull));
    IDLINK_Setup_LANConnection_Timeout(-1);
    EXPECT_EQ(CClient::Connect(), -48);

    EXPECT_TRUE(InTime([&] { return !isFull(); }));
    const int sid = CClient::Connect();
    EXPECT_EQ(CClient::Info(sid).mode, IDLINK_MODE_LAN);
    EXPECT_GE(RT(sid, IDLINK_GUARD), 10);
}

} // namespace
} // namespace Qiv::Test
