#include "base/Text.h"
#include "idlink/Service.h"
#include "support/CUndo.h"

#include <set>

namespace Qiv::Test {
namespace {

constexpr size_t kSeveralMegabytes = 3'000'000;
constexpr size_t kSomeBytes = 100'000;

void ExpectPath(const CConnection& connection, int mode, int relayKind, std::string_view peerIp = "")
{
    const auto info = CClient::Info(connection.sid);
    EXPECT_EQ(info.mode, mode);
    EXPECT_EQ(info.relayKind, relayKind);
    EXPECT_STREQ(info.uid, kIdLinkUid);
    if (!peerIp.empty()) {
        EXPECT_EQ(info.peerIp, peerIp);
    }
}

void ExpectCloseArrives(CConnection& connection)
{
    IDLINK_Session_Close(connection.sid);
    const auto status = [&] {
        return connection.device.library.CallOn(connection.deviceSid, [](auto&, auto&) { return 0; });
    };
    EXPECT_TRUE(WaitUntil([&] { return status() == -22; }));
}

TEST(Paths, LanNeedsNoServer)
{
    AddLan();
    CConnection connection("deaf_tcp=True, deaf_udp={0x0211}", [] { IDLINK_Setup_LANConnection_Timeout(-1); });
    ExpectPath(connection, IDLINK_MODE_LAN, 0, "10.7.0.1");
    connection.Exchange(kSeveralMegabytes);
    ExpectCloseArrives(connection);
}

TEST(Paths, Punched)
{
    CConnection connection("relays=False");
    ExpectPath(connection, IDLINK_MODE_P2P, 0, "127.0.0.1");
    const auto info = CClient::Info(connection.sid);
    EXPECT_EQ(info.peerPort, connection.device.UdpPort());
    EXPECT_EQ(info.peerVersion, 0x02010429u);
    EXPECT_EQ(info.serverGroup[2], 33);
    EXPECT_EQ(info.localNatType, 2);
    EXPECT_EQ(info.flags, 1u);
    connection.Exchange(kSeveralMegabytes);
    ExpectCloseArrives(connection);

    // What the servers were sent: route and body length by type.
    EXPECT_EQ(connection.service.Run(
                  "[f'{t:04x} {h.route:x} {len(b)}' for t, m in sorted(heard.items()) for h, b, _ in m[-1:]]"),
              "000b 18 24\n0105 14 272\n0203 34 272\n0205 24 32\n0211 24 20\n0804 24 528\n8003 3f 0");
}

TEST(Paths, UdpRelay)
{
    CConnection connection("introduces=False");
    ExpectPath(connection, IDLINK_MODE_RELAY, 1);
    connection.Exchange(kSeveralMegabytes);
    ExpectCloseArrives(connection);
    EXPECT_EQ(connection.service.Run("len({p.host for _, b, p in heard[0x0209] if b[28] == 1})"), "1");
}

TEST(Paths, TcpRelayTakesOverWhenUdpIsBlocked)
{
    CConnection connection("deaf_udp=True", {}, [](Options& options) { options.tcpRelayOnly = true; });
    ExpectPath(connection, IDLINK_MODE_RELAY, 2);
    EXPECT_EQ(CClient::Info(connection.sid).flags, 0u);
    connection.Exchange(kSeveralMegabytes);
    ExpectCloseArrives(connection);
    EXPECT_EQ(connection.service.Run("len({p.host for _, b, p in heard[0x0209] if b[28] == 1})"), "1");
}

TEST(Paths, IntroductionToALanAddressGivesALanSession)
{
    AddLan();
    // Both public addresses are wrong, so only the knocks on the LAN get through.
    CConnection connection("relays=False, lan_ip='10.7.0.1', port_error=1, hides_client=True");
    ExpectPath(connection, IDLINK_MODE_LAN, 0, "10.7.0.1");
    connection.Exchange(kSomeBytes);
}

TEST(Paths, KnocksThatComeBackToTheClientsOwnSocketAreNoPath)
{
    AddLan();
    CStandInIdLinkService service("relays=False, lan_ip='10.7.0.1', hides_client=True");
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    const CClient client;
    // The client's socket opens now, and the servers give its address as the device's public one.
    ASSERT_EQ(IDLINK_ReInitSocket(0), 0);
    service.Run(Format("port_error = %d", CClient::UdpPort() - device.UdpPort()));

    const int sid = CClient::Connect();
    ASSERT_GE(sid, 0);
    const auto info = CClient::Info(sid);
    EXPECT_EQ(info.mode, IDLINK_MODE_LAN);
    EXPECT_STREQ(info.peerIp, "10.7.0.1");
    IDLINK_Session_Close(sid);

    // Only the client's own knocks answer.
    const std::lock_guard deaf(device.library.Lock());
    EXPECT_EQ(RunOutOfTime(Start([] { return CClient::Connect(); })), -42);
}

TEST(Paths, OldServersPunchAndRelayWithShortIds)
{
    {
        CConnection connection("version=9");
        ExpectPath(connection, IDLINK_MODE_P2P, 0);
        connection.Exchange(kSomeBytes);
        ExpectCloseArrives(connection);
        EXPECT_EQ(connection.service.Run("len(last(0x0203)), len(last(0x0801)), count(0x0205), count(0x0804)"),
                  "(36, 40, 0, 0)");
    }
    CConnection connection("version=9", [] { IDLINK_Setup_P2PConnection_Timeout(0); });
    ExpectPath(connection, IDLINK_MODE_RELAY, 1);
    connection.Exchange(kSomeBytes);
    ExpectCloseArrives(connection);
    EXPECT_EQ(connection.service.Run("len(last(0x0205)), len(last(0x0209)), count(0x0203)"), "(20, 20, 0)");
}

TEST(Paths, ClientGuessesThePortOfADeviceWhoseNatChangesIt)
{
    CConnection connection("relays=False, tells_device=False, device_nat=3, port_error=-4");
    EXPECT_EQ(CClient::Info(connection.sid).peerPort, connection.device.UdpPort());
}

TEST(Paths, ClientWhoseNatChangesPortsKnocksFromFreshSockets)
{
    // The device is kept from answering until the sweep has begun.
    CStandInIdLinkService service("relays=False, tells_device=False, device_nat=2");
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    service.Run("changes_ports = True");
    const CClient client;
    const auto sweeps = [](Context& ctx) { return ctx.tryPorts.sockets.size() > 20; };
    std::unique_lock busy(device.library.Lock());
    auto connect = Start([] { return CClient::Connect(); });
    EXPECT_TRUE(WaitUntil([&] { return CLibrary::Instance().Call(sweeps) == 1; }));
    busy.unlock();
    EXPECT_EQ(CClient::Info(connect.get()).localNatType, 3);
    EXPECT_EQ(CLibrary::Instance().Call(sweeps), 0);
}

TEST(Paths, SweepGivesEachSocketAPortOfItsOwn)
{
    const CClient client;
    const auto sweep = [](Context& ctx) {
        AddTryPortNode(ctx, kIdLinkUid, {1, 2}, {Address{INADDR_LOOPBACK, 9}}, TryPortMode::SweepSockets);
        ctx.Wait(After(kPatience), [&] { return ctx.tryPorts.sockets.size() == 230; });
        std::set<uint16_t> ports;
        for (const auto& socket : ctx.tryPorts.sockets)
            ports.insert(socket->Port());
        return static_cast<int>(ports.size());
    };
    // So few ports that sockets which may share one are sure to.
    const CUndo usualPorts = SetKernel("/proc/sys/net/ipv4/ip_local_port_range", "40000 40999");
    EXPECT_EQ(CLibrary::Instance().Call(sweep), 230);
}

// The device is played by hand, so these bytes are judged by something else than our own reader.
TEST(Paths, OldDeviceOnTheLanIsKnockedAtAndKnownByAShortId)
{
    CStandInIdLinkService peer("deaf_udp=True, deaf_tcp=True");
    AddLan();
    IDLINK_SetMACAddr("02:13:24:35:46:57", IDLINK_GUARD);
    const CClient client;
    IDLINK_Setup_LANConnection_Timeout(-1);
    peer.Run("import socket; old = socket.socket(type=socket.SOCK_DGRAM); old.settimeout(30); old.bind(('', 32761))");
    auto connect = Start([] { return CClient::Connect(); });
    peer.Run(Format("uid = b'%s'; search, client = old.recvfrom(2000); search = wire.unscramble(search)", kIdLinkUid));
    EXPECT_EQ(peer.Run("search[:56] + search[58:] == bytes.fromhex('04021002 34000000 01062100 00000000') + uid + "
                       "bytes(16) + bytes.fromhex('29040102 1302 57463524 01000000')"),
              "True");

    peer.Run("old = socket.socket(type=socket.SOCK_DGRAM); old.settimeout(30); short = search[56:58]");
    peer.Run("say = lambda type_, body: old.sendto(wire.packet(type_, 0x12, uid + body, version=8), client)");
    const auto hears = [&](std::string_view typeAndRoute, std::string_view shortId, std::string_view body) {
        peer.Run("got = wire.unscramble(old.recv(2000))");
        EXPECT_EQ(peer.Run("got[8:12].hex()"), typeAndRoute);
        EXPECT_EQ(peer.RunForBytes("got[12:14]"), peer.RunForBytes(std::string(shortId))) << typeAndRoute;
        EXPECT_EQ(peer.RunForBytes("got[16:]"), peer.RunForBytes(std::string(body))) << typeAndRoute;
    };
    peer.Run("say(0x0602, wire.address(*client) + bytes(132))");
    hears("01032100", "bytes(2)", "uid + wire.address(*client)");
    hears("ffff3300", "bytes(2)", "uid + short + bytes(2)");
    hears("ffff3300", "bytes(2)", "uid + short + bytes(2)");
    hears("01043300", "bytes(2)", "uid + short + bytes(6)");
    peer.Run("say(0x0402, short + bytes(2))");
    hears("04043300", "bytes(2)", "uid + short + bytes(2)");

    const int sid = connect.get();
    EXPECT_EQ(CClient::Info(sid).mode, IDLINK_MODE_LAN);
    EXPECT_EQ(IDLINK_Get_Remote_ProtocolVersion(sid), 8);
    EXPECT_EQ(IDLINK_Session_Write_Reliable(sid, "x", 1, 0, 1), -51);
    IDLINK_Session_Write(sid, "data", 4, 0);
    IDLINK_Session_Close(sid);
    // Further confirmations and alive messages may lie between.
    peer.Run("rest = (wire.unscramble(old.recv(2000)) for _ in iter(int, 1))");
    peer.Run("rest = (p[8:] for p in rest if p[8] in (0x07, 0x17))");
    EXPECT_EQ(peer.Run("[next(rest) for _ in range(4)] == [b'\\x07\\x04\\x21\\0' + short + b'\\0\\0data'] + "
                       "3 * [b'\\x17\\x04\\x21\\0' + short + b'\\0\\0']"),
              "True");
    IDLINK_SetMACAddr("", IDLINK_GUARD);
}

TEST(Paths, AcceptanceAfterAnotherServersProvisionalAnswerIsFollowedUp)
{
    CConnection connection("introduces=False, verdicts={'127.0.0.2': [-7]}");
    ExpectPath(connection, IDLINK_MODE_RELAY, 1, "127.0.0.3");
}

TEST(Paths, HostileInputLeavesATransferAlone)
{
    CConnection connection("relays=False");
    const int ports[] = {CClient::UdpPort(), connection.device.UdpPort()};
    connection.Exchange(kSeveralMegabytes, [&] {
        for (const int port : ports) {
            connection.service.Run(
                Format("attack.send(%d, attack.forged(b'%s', %d))", port, kIdLinkUid, port == ports[0]));
            connection.service.Run(Format("attack.send(%d, attack.malformed(last(0x0203)[84:92]), '127.0.0.1')", port));
        }
    });
    EXPECT_EQ(CClient::Info(connection.sid).localNatType, 2);
    EXPECT_EQ(IDLINK_IsLiteMode(IDLINK_GUARD), 0);
}

TEST(Paths, RelayedSessionMovesToTheDirectPathInMidTransfer)
{
    CConnection connection("introduces=False");
    ExpectPath(connection, IDLINK_MODE_RELAY, 1);
    static std::atomic<int> newPath;
    IDLINK_ConnModeChange_CallBack([](int, int path) { newPath = path; });
    connection.Exchange(kSeveralMegabytes, [&] {
        connection.service.Await("relayed > 300");
        connection.service.Run("introduces = True");
        EXPECT_TRUE(WaitUntil([&] { return CClient::Info(connection.sid).mode == IDLINK_MODE_P2P; }));
        EXPECT_EQ(newPath, 1);
        connection.service.Run("deaf_udp = True");
    });
}

} // namespace
} // namespace Qiv::Test
