// The C interface, against the stand-in servers.
#include "base/Socket.h"
#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "support/CChildProcess.h"
#include "support/CUndo.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <poll.h>
#include <random>
#include <thread>
#include <vector>

namespace Qiv::P2p {
namespace {

using Service = Qiv::Test::CStandInP2pService;
using namespace Qiv::Test;

std::string RandomText(size_t size, uint32_t seed = 1)
{
    return std::string(AsText(Test::RandomBytes(size, seed)));
}

// {result, status}
std::pair<int, int> Send(p2p_transport* transport, int connId, std::string_view data)
{
    int status = -1;
    const int result = p2p_transport_send(transport, connId, data.data(), static_cast<int>(data.size()), &status);
    return {result, status};
}

p2p_conn_info InfoOf(p2p_transport* transport, int connId)
{
    p2p_conn_info info{};
    EXPECT_EQ(p2p_get_conn_info(transport, connId, &info), P2P_SUCCESS);
    return info;
}

bool IsGone(p2p_transport* transport, int connId)
{
    char address[64];
    int size = sizeof address;
    return p2p_get_conn_remote_addr(transport, connId, address, &size, nullptr) == 70023;
}

// The service's answer, then the client's request, through a tunnelled connection.
void ExpectExchange(const CWire& client, const CWire& served, std::string_view answer, std::string_view request)
{
    served.Send(answer);
    EXPECT_EQ(client.Read(answer.size()), answer);
    client.Send(request);
    EXPECT_EQ(served.Read(request.size()), request);
}

class Transport : public CLibraryTest {
protected:
    void Register(const Command& serviceOptions = {}, bool useTcp = false)
    {
        m_service.emplace(serviceOptions, m_family);
        const auto adjust = [useTcp](p2p_transport_cfg& config, p2p_transport_cb&) { config.use_tcp = useTcp; };
        ASSERT_EQ(m_device.emplace("device", adjust).Next(), "create 0");
        ASSERT_EQ(m_caller.emplace(nullptr, adjust).Next(), "create 0");
    }

    int Connect()
    {
        Register();
        return m_caller->Call("device", *m_device);
    }

    // A connection to the device, the service that the device reaches on port 50000, and the caller's proxy to it,
    // whose port is 0 where it could not be made.
    struct Tunnel {
        int connId;
        CWire service;
        unsigned short port = 0;
    };
    Tunnel OpenTunnel()
    {
        Tunnel tunnel{.connId = Connect(), .service = CWire::Listen(50000)};
        EXPECT_EQ(p2p_create_tcp_proxy(*m_caller, tunnel.connId, 50000, &tunnel.port), 0);
        return tunnel;
    }

    // Sends from three threads to a device that takes nothing, ends things with `end`, and expects all to be woken.
    void ExpectBlockedSendersWoken(const std::function<void(int connId)>& end)
    {
        const int connId = Connect();
        std::promise<void> release;
        std::atomic<bool> isStalled = false;
        m_device->onEvent = [&, released = release.get_future().share()](const std::string& line) {
            if (line == "data" && !isStalled.exchange(true))
                released.wait();
        };
        const std::string data(4 << 20, 'x');
        std::vector<std::future<std::pair<int, int>>> senders;
        for (int i = 0; i < 3; ++i)
            senders.push_back(std::async(std::launch::async, [&] { return Send(*m_caller, connId, data); }));
        EXPECT_TRUE(WaitUntil([&] { return isStalled.load(); }));
        EXPECT_EQ(senders[0].wait_for(300ms), std::future_status::timeout) << "the backlog has no bound";

        auto ending = std::async(std::launch::async, end, connId);
        for (auto& sender : senders)
            EXPECT_EQ(sender.get(), std::pair(-1, 70023));
        release.set_value();
        ending.get();
        m_device.reset();
    }

    int m_family = AF_INET;
    std::optional<Service> m_service;
    std::optional<CUser> m_device;
    std::optional<CUser> m_caller;
};

// The tunnel over either family of the P2P server's address, and so of ICE and the stream.
class Tunnelling : public Transport, public testing::WithParamInterface<int> {
protected:
    Tunnelling() { m_family = GetParam(); }

    // How the device names the caller's public address.
    static std::string CallerAddress() { return GetParam() == AF_INET6 ? "[::1]" : "127.0.0.1"; }
};
INSTANTIATE_TEST_SUITE_P(, Tunnelling, testing::Values(AF_INET, AF_INET6),
                         [](const auto& family) { return family.param == AF_INET6 ? "IPv6" : "IPv4"; });

TEST_F(Transport, ConnectsDirectlyAndTellsTheServer)
{
    const int connId = Connect();
    const p2p_conn_info info = InfoOf(*m_caller, connId);
    EXPECT_EQ(info.result, 1);
    EXPECT_EQ(info.conn_type, 1);
    EXPECT_NEAR(info.connect_begin, time(nullptr), 60);
    EXPECT_GE(info.connect_end, info.connect_begin);
    EXPECT_STREQ(info.remote_addr, InfoOf(*m_device, m_device->ConnId()).local_addr);
    EXPECT_STREQ(info.remote_public_addr, "127.0.0.1");

    const std::string user = m_service->Await("allocate signalling p2pc____").substr(strlen("allocate signalling "));
    const std::string guid = user.substr(8, 32);
    EXPECT_EQ(user.substr(40), Format("%p", static_cast<void*>(*m_caller)));
    EXPECT_EQ(m_service->Await("closerelayed data p2pc"), "closerelayed data " + user);
    EXPECT_EQ(m_service->Await("report"), Format("report 1 1 device 127.0.0.1 127.0.0.1 %d %s", connId, guid.c_str()));
    EXPECT_TRUE(WaitUntil([&] { return p2p_transport_server_net_state(*m_caller) == 2; }));

    p2p_transport_disconnect(*m_caller, connId);
    EXPECT_EQ(m_service->Await("report"), Format("report -1 %d %s", connId, guid.c_str()));
    EXPECT_EQ(m_device->Next(), "disconnect");
    EXPECT_TRUE(IsGone(*m_caller, connId));
    EXPECT_FALSE(m_caller->HasNews());
}

TEST_F(Transport, ChecksArgumentsAndStates)
{
    p2p_transport* none = nullptr;
    for (const unsigned char automatic : {0, 2}) {
        const p2p_transport_cfg config{.server = "127.0.0.2", .port = 1, .auto_user = automatic, .user = "u"};
        EXPECT_EQ(p2p_transport_create(&config, &none), 70004);
    }
    int connId = 0;
    EXPECT_EQ(p2p_transport_connect(CUser("early"), "device", nullptr, &connId), 70013);
    EXPECT_EQ(p2p_transport_server_net_state(nullptr), 7);

    connId = Connect();
    const std::string remote = InfoOf(*m_caller, connId).remote_addr;
    char text[64] = "untouched";
    int size = static_cast<int>(remote.size());
    int type = -1;
    EXPECT_EQ(p2p_get_conn_remote_addr(*m_caller, connId, text, &size, &type), 0);
    EXPECT_STREQ(text, "untouched");
    ASSERT_EQ(size, remote.size() + 1);
    EXPECT_EQ(p2p_get_conn_remote_addr(*m_caller, connId, text, &size, &type), 0);
    EXPECT_EQ(text, remote);
    EXPECT_EQ(type, 0);

    // The record of a connection that is not there keeps what the caller had in it.
    p2p_conn_info info{.result = 77, .local_addr = "kept"};
    EXPECT_EQ(p2p_get_conn_info(*m_caller, connId + 9, &info), 0);
    EXPECT_EQ(info.result, 77);
    EXPECT_STREQ(info.local_addr, "kept");
    EXPECT_EQ(p2p_get_conn_info(*m_caller, connId, nullptr), 70004);
    EXPECT_EQ(p2p_get_conn_info(nullptr, connId, &info), 70004);

    unsigned short port = 0;
    EXPECT_EQ(p2p_get_conn_local_addr(*m_caller, connId + 9, text, &size, nullptr), 70023);
    EXPECT_EQ(p2p_create_tcp_proxy(*m_device, m_device->ConnId(), 80, &port), 70023);
    EXPECT_EQ(p2p_proxy_get_remote_addr(*m_device, 80, text, &size), 70006);
    EXPECT_EQ(p2p_set_conn_opt(*m_caller, connId, 2, &size, sizeof size), 70013);
    EXPECT_EQ(p2p_set_conn_opt(*m_caller, connId, 0, &size, sizeof size), 70012);
    EXPECT_EQ(Send(*m_caller, connId, ""), std::pair(-1, 70004));
    EXPECT_EQ(Send(*m_caller, connId + 9, "x"), std::pair(-1, 70023));

    p2p_transport_destroy(*m_caller);
    EXPECT_EQ(Send(*m_caller, connId, "x"), std::pair(0, 70023));
    p2p_uninit();
    EXPECT_EQ(Send(*m_device, m_device->ConnId(), "x"), std::pair(-1, 70013));
    const p2p_transport_cfg config{.server = "127.0.0.2", .port = 1, .auto_user = 1};
    EXPECT_EQ(p2p_transport_create(&config, &none), 70013);
    EXPECT_STREQ(p2p_strerror(70026, text, 7).ptr, "failed");
}

TEST_F(Transport, CarriesUserDataFromSeveralThreadsAndFromACallback)
{
    Register();
    const std::string greeting = RandomText(1 << 20);
    m_device->onEvent = [&](const std::string& line) {
        if (line == "accept") {
            EXPECT_EQ(Send(*m_device, m_device->ConnId(), greeting), std::pair(1 << 20, 0));
        }
    };
    const int connId = m_caller->Call("device", *m_device);
    EXPECT_TRUE(WaitUntil([&] { return m_caller->Received() == greeting; }));

    constexpr size_t kBlock = 5000;
    constexpr size_t kBlocks = 100;
    {
        std::vector<std::jthread> senders;
        for (const char letter : {'a', 'b', 'c'}) {
            senders.emplace_back([&, letter] {
                for (size_t i = 0; i < kBlocks; ++i)
                    Send(*m_caller, connId, std::string(kBlock, letter));
            });
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return m_device->Received().size() == 3 * kBlocks * kBlock; }));
    const std::string received = m_device->Received();
    for (size_t at = 0; at < received.size(); at += kBlock)
        ASSERT_EQ(received.substr(at, kBlock), std::string(kBlock, received[at]));
}

TEST_F(Transport, TakesNoSegmentsFromAStranger)
{
    const int connId = Connect();
    const auto port = ParseNumber<uint16_t>(Split(InfoOf(*m_caller, connId).local_addr, ':').back());
    SendTo(CWire::Bind(0, "127.0.0.1"), CAddress::Loopback(port.value()),
           FromHex("a1 00000001 000e 0040 00000001 000000  0000 0000 0005 00000004 6576696c"));
    Send(*m_device, m_device->ConnId(), "good");
    EXPECT_TRUE(WaitUntil([&] { return !m_caller->Received().empty(); }));
    EXPECT_EQ(m_caller->Received(), "good");
}

TEST_F(Transport, DestroyWakesEveryBlockedSender)
{
    ExpectBlockedSendersWoken([this](int) { p2p_transport_destroy(*m_caller); });
}

// Shutting down with transports still open ends them as their destruction would: nothing is left behind.
TEST_F(Transport, ShutdownWakesEveryBlockedSender)
{
    ExpectBlockedSendersWoken([](int) { p2p_uninit(); });
    EXPECT_EQ(m_service->Await("release signalling device"), "release signalling device");
    EXPECT_EQ(p2p_transport_send(*m_caller, 1, "x", 1, nullptr), -1);
}

TEST_F(Transport, RelaysOverTcpWhenThereIsNoDirectPath)
{
    Register({"--hide", "typ host"}, true);
    const int connId = m_caller->Call("device", *m_device);
    EXPECT_EQ(InfoOf(*m_caller, connId).conn_type, 0);

    const std::string data = RandomText(300'000);
    Send(*m_caller, connId, data);
    Send(*m_device, m_device->ConnId(), data);
    EXPECT_TRUE(WaitUntil([&] { return m_device->Received() == data && m_caller->Received() == data; }));
}

TEST_P(Tunnelling, TunnelsTcpBothWays)
{
    auto [connId, service, port] = OpenTunnel();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, 50000);

    // This client has gone before the device reaches the service.
    const std::string request = RandomText(30'000);
    CWire::Connect(port).Send(request);
    EXPECT_EQ(service.Accept().Read(), request);

    const CWire client = CWire::Connect(port);
    const CWire served = service.Accept();
    served.Send("hello");
    EXPECT_EQ(client.Read(5), "hello");
    char remote[64];
    int size = static_cast<int>(CallerAddress().size());
    const uint16_t servedPort = Net::PeerEnd(served.Fd())->port;
    EXPECT_EQ(p2p_proxy_get_remote_addr(*m_device, servedPort, remote, &size), 70019);
    EXPECT_EQ(size, CallerAddress().size() + 1) << "room for the terminator";
    EXPECT_EQ(p2p_proxy_get_remote_addr(*m_device, servedPort, remote, &size), 0);
    EXPECT_EQ(std::string(remote, size), CallerAddress());

    service.Close();
    EXPECT_EQ(CWire::Connect(port).Read(), "") << "nothing listens at the device";

    p2p_destroy_tcp_proxy(*m_caller, connId, port);
    EXPECT_EQ(client.Read(), "");
    EXPECT_EQ(served.Read(), "");
    EXPECT_THROW(CWire::Connect(port), std::runtime_error);

    EXPECT_EQ(p2p_create_tcp_proxy(*m_caller, connId, 20000, &port), 0);
    EXPECT_EQ(port, 20000);
}

// A field log follows one object from line to line by its pointer, so every line of one object must name it alike.
TEST_F(Transport, LogsEachStepOfAConnectionAndItsTunnelUnderOneNameEach)
{
    CKeptLog log;
    auto [connId, service, port] = OpenTunnel();
    ASSERT_NE(port, 0);
    const CWire client = CWire::Connect(port);
    const CWire served = service.Accept();
    ExpectExchange(client, served, "hello", "ping");
    p2p_destroy_tcp_proxy(*m_caller, connId, port);
    EXPECT_EQ(served.Read(), "");

    log.Bind("caller", Format("%p", static_cast<void*>(*m_caller)));
    log.Bind("device", Format("%p", static_cast<void*>(*m_device)));
    log.Bind("callerData", Format("%p", static_cast<void*>(&*m_caller)));
    log.Bind("id", std::to_string(connId));
    log.Bind("port", std::to_string(port));
    m_caller.reset();
    EXPECT_EQ(m_device->Next(), "disconnect");
    m_device.reset();
    p2p_uninit();

    EXPECT_TRUE(log.AwaitInOrder({
        {"p2p{caller}", "create_assist_icest {caller} start"},
        {"p2p{caller}", "create_assist_icest {caller}, af is 2, end"},
        {"p2p{caller}", "p2p transport {caller} created"},
        {"turn_on_state", "turn_on_state begin"},
        {"p2p{caller}", "cb_on_ice_assist_complete {caller}, op=0, status=0"},
        {"p2p{caller}", "p2p transport {caller} pj_p2p_transport_connect device {callerData}"},
        {"p2p{caller}", "p2p transport {caller} pj_p2p_transport_connect conn_id {id} end"},
        {"on_p2p_connect", "on_p2p_connect start {caller} {conn} device {id} 0"},
        {"p2p{caller}", "create_initiative_data_icest {caller}, start {conn} device {id}"},
        {"p2p{caller}", "create_initiative_data_icest {caller}, end"},
        {"on_p2p_connect", "on_p2p_connect end {caller} {id}"},
        {"p2p{caller}", "on_ice_data_init_complete {conn}, id {id}, status=0"},
        {"p2p{caller}", "PJ_ICE_STRANS_OP_INIT call pj_ice_strans_init_ice"},
        {"p2p{caller}", "PJ_ICE_STRANS_OP_INIT pj_ice_strans_init_ice return 0"},
        {"p2p{caller}", "PJ_ICE_STRANS_OP_INIT pj_ice_strans_p2p_exchange_info return 0"},
        {"pj_ice_strans", "cb_on_p2p_exchange_info start 0 {ice}"},
        {"pj_ice_strans", "cb_on_ice_data_complete {ice}, op=3, status=0"},
        {"pj_ice_strans", "cb_on_ice_data_complete {ice}, op=1, status=0"},
        {"p2p{caller}", "on_ice_data_nego_complete {conn}, status=0, conn_id={id}, is_initiative=1"},
        {"create_p2p_udt_connector", "remote addr {deviceAddress}"},
        {"p2p_tcp", "p2p_tcp_create {stream} 0"},
        {"p2p_tcp_l_p", "create_p2p_tcp_listen_proxy  {listener} {port}"},
        {"p2p_tcp_s_p", "create_p2p_tcp_sock_proxy  {socket} 0"},
        {"p2p_tcp_s_p", "send_tcp_connect_cmd {socket} 0"},
        {"pj_ice_s_p2p_c", "p2p_ice_send_data {conn}, {id}, {size}, 0"},
        {"p2p_conn", "cb_on_ice_rx_data {ice}, {conn} 1, {received}, {source}"},
        {"p2p_tcp_l_p", "p2p_tcp_listen_proxy on_remote_connected {socket} 0"},
        {"p2p_tcp_s_p", "on_recved_p2p_data {socket} 0 5"},
        {"p2p_tcp_s_p", "on_recved_p2p_data sent 5"},
        {"p2p_tcp_l_p", "destroy_p2p_tcp_listen_proxy  {listener} {port}"},
        {"p2p_tcp_s_p", "send_empty_tcp_cmd {socket} 0 2"},
        {"p2p_tcp_s_p", "p2p_tcp_sock_destroy  {socket} 0"},
        {"p2p_tcp_l_p", "p2p_tcp_listen_proxy_on_destroy {listener} destroyed"},
        {"p2p_tcp_s_p", "p2p_tcp_sock_proxy_on_destroy {socket} destroyed"},
        {"p2p{caller}", "p2p_transport_destroy {caller} begin"},
        {"p2p{caller}", "p2p_transport_destroy 2 {caller} end"},
        {"p2p{caller}", "p2p transport {caller} destroy start"},
        {"pj_ice_s_p2p_c", "destroy_p2p_conn {conn}"},
        {"p2p_udtc", "destroy_p2p_udt_connector {connector}"},
        {"p2p_tcp", "p2p_tcp_destory {stream} begin"},
        {"p2p_tcp", "p2p_tcp_destory {stream} end"},
        {"p2p_udtc", "destroy_p2p_udt_connector {connector} end"},
        {"p2p_udtc", "p2p_udt_connector_on_destroy {connector}"},
        {"pj_ice_s_p2p_c", "destroy_p2p_conn {conn} end"},
        {"pj_ice_s_p2p_c", "pj_ice_strans_p2p_conn {conn} destroyed"},
        {"pj_ice_s_p2p_c", "pj_ice_strans_p2p_conn {conn} destroyed end"},
        {"p2p{caller}", "p2p transport {caller} pj_ice_strans_destroy"},
        {"p2p{caller}", "p2p transport {caller} destroy_p2p_udt_listener"},
        {"p2p{caller}", "p2p transport {caller} pj_event_set"},
        {"p2p_destroy", "p2p transport {caller} destroy end"},
        {"p2p{caller}", "p2p transport {caller} destroyed"},
        {"p2p_destroy", "p2p_transport_destroy 3 {caller} end"},
        {"p2p_destroy", "p2p_transport_destroy {caller} end"},
    }));

    EXPECT_TRUE(log.AwaitInOrder({
        {"p2p{device}", "on_recved_p2p_connect {device}, start {callerUser} {id}"},
        {"p2p{device}", "create_passivity_data_icest {device}, start {accepted} {callerUser} {acceptedId}"},
        {"p2p{device}", "create_passivity_data_icest {device}, end"},
        {"ice_strans_on_get_local_info", "ice_strans_on_get_local_info pj_ice_get_local_info {length}"},
        {"p2p{device}", "on_ice_data_nego_complete {accepted}, status=0, conn_id={acceptedId}, is_initiative=0"},
        {"p2p_udta", "create_p2p_udt_accepter {accepter}"},
        {"create_p2p_udt_accepter", "remote addr {callerAddress}"},
        {"p2p_tcp", "p2p_tcp_create {acceptedStream} 0"},
        {"p2p_tcp_c_p", "init_p2p_tcp_connect_proxy {tunnel}"},
        {"p2p_udta", "create_p2p_udt_accepter {accepter} end"},
        {"p2p{device}", "cb_on_ice_rx_data old remote addr {callerAddress}"},
        {"p2p{device}", "cb_on_ice_rx_data new remote addr {callerSource}"},
        {"p2p_tcp_c_s", "start tcp connection, 127.0.0.1 50000"},
        {"p2p_tcp_c_s", "on_proxy_connect_complete {served} 0, status=0"},
        {"p2p_conn", "on_tcp_proxy_connected {accepted} {servedPort} 127.0.0.1"},
        {"p2p_tcp_c_s", "on_recved_p2p_data {served} id=0, len=4"},
        {"p2p_tcp_c_s", "on_recved_p2p_data sent 4"},
        {"p2p_tcp_c_s", "on_recved_destroy_connection {served} 0"},
        {"p2p_tcp_c_s", "p2p_tcp_connect_sock_destroy  {served} 0"},
        {"p2p_tcp_c_s", "p2p_tcp_connect_sock_destroy  {served} 0 end"},
        {"p2p_tcp_c_s", "p2p_tcp_sock_on_destroy {served} destroyed"},
        {"p2p{device}", "on_ice_data_keep_alive {accepted}, id={acceptedId}, status=70016"},
        {"pj_ice_s_p2p_c", "destroy_p2p_conn {accepted}"},
        {"p2p_udtc", "destroy_p2p_udt_accepter {accepter}"},
        {"p2p_tcp_c_p", "uninit_p2p_tcp_connect_proxy {tunnel}"},
        {"p2p_tcp_c_p", "uninit_p2p_tcp_connect_proxy {tunnel} end"},
        {"p2p_tcp", "p2p_tcp_destory {acceptedStream} begin"},
        {"p2p_udtc", "p2p_udt_accepter_on_destroy {accepter}"},
        {"pj_ice_s_p2p_c", "pj_ice_strans_p2p_conn {accepted} destroyed end"},
        {"p2p{device}", "p2p_transport_destroy {device} begin"},
        {"p2p_destroy", "p2p_transport_destroy {device} end"},
        {"p2p_udt_uninit", "free_udt_recved_data"},
        {"p2p_udt_uninit", "end p2p_udt_uninit"},
    }));
}

TEST_F(Transport, LogsWhyATransportOrAConnectionFailed)
{
    CKeptLog log;
    const p2p_transport_cfg unknownFamily{.server = "127.0.0.2\n99", .port = 1, .auto_user = 1};
    p2p_transport* failed = nullptr;
    EXPECT_EQ(p2p_transport_create(&unknownFamily, &failed), P2P_SUCCESS);
    EXPECT_TRUE(log.AwaitInOrder({
        {"p2p{failed}", "create_assist_icest {failed} start"},
        {"p2p{failed}", "create_assist_icest {failed}, af is 99, end"},
        {"p2p{failed}", "cb_on_ice_assist_complete {failed}, op=0, status=120097"},
    }));
    p2p_transport_destroy(failed);
    Register();
    int connId = 0;
    ASSERT_EQ(p2p_transport_connect(*m_caller, "nobody", this, &connId), 0);
    EXPECT_EQ(m_caller->Next(), "connect 370404");

    log.Bind("caller", Format("%p", static_cast<void*>(*m_caller)));
    log.Bind("id", std::to_string(connId));
    EXPECT_TRUE(log.AwaitInOrder({
        {"on_p2p_connect", "on_p2p_connect start {caller} {conn} nobody {id} 370404"},
        {"on_p2p_connect", "on_p2p_connect end {caller} {id}"},
        {"pj_ice_s_p2p_c", "destroy_p2p_conn {conn}"},
        {"pj_ice_s_p2p_c", "destroy_p2p_conn {conn} end"},
    }));
}

TEST_F(Transport, LogsTheTimeOutOfAConnectToItsServerOverTcp)
{
    CKeptLog log;
    Register({}, true);
    EXPECT_TRUE(log.AwaitInOrder({
        {"turn_sock", "Connecting to {server}"},
        {"turn_sock", "pj_timer_heap_schedule_w_grp_lock TIMER_CONNECT_TIMEOUT"},
    }));
}

// Writes until the connection has taken nothing for a while, and returns how much it took. `written` follows it.
size_t Flood(const CWire& client, std::atomic<size_t>* written = nullptr)
{
    const std::string block = RandomText(8192);
    size_t total = 0;
    for (pollfd entry{client.Fd(), POLLOUT, 0}; ::poll(&entry, 1, 300) == 1;) {
        const ssize_t sent = ::send(client.Fd(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0)
            break;
        total += sent;
        if (written)
            *written = total;
    }
    return total;
}

TEST_P(Tunnelling, LetsNoStalledServiceHoldUpTheOthers)
{
    // The system's buffers on the way then hold little.
    const CSmallTcpBuffers smallBuffers;
    auto [connId, service, port] = OpenTunnel();
    ASSERT_NE(port, 0);
    const CWire stalled = CWire::Connect(port);
    const CWire stalledServed = service.Accept();
    EXPECT_GT(Flood(stalled), 100'000u);

    const auto passes = [&](const CWire& client) {
        if (!WaitUntil([&] { return service.IsReadable(); }, 1s))
            return false;
        const CWire served = service.Accept();
        client.Send("ping");
        if (!WaitUntil([&] { return served.IsReadable(); }, 1s) || served.Read(4) != "ping")
            return false;
        served.Send("pong");
        return WaitUntil([&] { return client.IsReadable(); }, 1s) && client.Read(4) == "pong";
    };
    EXPECT_TRUE(passes(CWire::Connect(port))) << "a client of the same proxy";

    p2p_destroy_tcp_proxy(*m_caller, connId, port);
    ASSERT_EQ(p2p_create_tcp_proxy(*m_caller, connId, 50000, &port), 0);
    EXPECT_TRUE(passes(CWire::Connect(port))) << "a client of a new proxy";

    // Only what the system's buffers held reaches the service; what the tunnel held for it is dropped.
    EXPECT_LT(stalledServed.Read().size(), 64'000u);
}

// The stream's UDP passes a token bucket of `megabits` a second, with the interface's usual queue in front of it, as on
// a slow line. TCP on the loopback interface is not held.
[[nodiscard]] CUndo LimitTheRateOfUdp(int megabits = 1)
{
    RunCommand({"tc", "qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "1"});
    RunCommand({"tc", "class", "add", "dev", "lo", "parent", "1:", "classid", "1:1", "htb", "rate", "10gbit"});
    RunCommand({"tc", "class", "add", "dev", "lo", "parent", "1:", "classid", "1:2", "htb", "rate",
                Format("%dmbit", megabits), "burst", "3k", "cburst", "3k"});
    RunCommand({"nft", "add table inet shaping; add chain inet shaping out { type filter hook output priority 0; }; "
                       "add rule inet shaping out meta l4proto udp meta priority set 1:2"});
    return CUndo({"sh", "-c", "tc qdisc del dev lo root && nft delete table inet shaping"});
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// What a stalled connection has sent waits on the link in front of a newcomer, whose connect and request each pass it.
// The newcomer comes while the stalled connection still sends, and its first answer may take the idle round trip, taken
// before the stall, and 500 ms: half the second it took when the stalled connection could fill the link's queue with a
// window and a message or two of its own. Alone it takes 130 to 200 ms more than idle, but a machine busy with other
// tests adds a hundred or so. A sanitizer's build, whose every step is slower, is allowed 750 ms. Of ten runs the
// median is judged.
TEST_F(Transport, LetsNoStalledServiceHoldUpANewcomerOnASlowLink)
{
    const CSmallTcpBuffers smallBuffers;
    const CUndo slowLink = LimitTheRateOfUdp();
    auto [connId, service, port] = OpenTunnel();
    ASSERT_NE(port, 0);

    // From the connect to the first answer.
    const auto timeToAnswer = [&] {
        const auto start = std::chrono::steady_clock::now();
        const CWire client = CWire::Connect(port);
        client.Send("ping");
        const CWire served = service.Accept();
        EXPECT_EQ(served.Read(4), "ping");
        served.Send("pong");
        EXPECT_EQ(client.Read(4), "pong");
        return Since(start);
    };
    std::vector<std::chrono::milliseconds> delays;
    for (int run = 0; run < 10; ++run) {
        const auto idle = timeToAnswer();
        const CWire stalled = CWire::Connect(port);
        const CWire stalledServed = service.Accept();
        std::atomic<size_t> written = 0;
        auto flooding = std::async(std::launch::async, [&] { return Flood(stalled, &written); });
        // The newcomer comes while the stalled connection still sends: 40 KB is a third of a second on this link.
        EXPECT_TRUE(WaitUntil([&] { return written >= 40'000; }));
        const auto beside = timeToAnswer();
        EXPECT_GT(flooding.get(), 100'000u);
        std::cerr << Format("idle %d ms, beside a stall %d ms\n", static_cast<int>(idle.count()),
                            static_cast<int>(beside.count()));
        delays.push_back(beside - idle);
    }
    // A busy machine may hold one run up; a link that the stalled connection can fill holds up every one.
    std::ranges::sort(delays);
    EXPECT_LT(delays[delays.size() / 2], kSanitized ? 750ms : 500ms) << "the median run";
}

// A bulk transfer through the tunnel on a slow link, and 40 other clients that come, send a byte and close beside it.
class SlowLink : public Transport, public testing::WithParamInterface<std::tuple<int, bool>> {};
INSTANTIATE_TEST_SUITE_P(, SlowLink, testing::Combine(testing::Values(1, 8, 30), testing::Bool()),
                         [](const auto& test) {
                             return Format("%dMbit%s", std::get<0>(test.param),
                                           std::get<1>(test.param) ? "Upload" : "Download");
                         });

TEST_P(SlowLink, KeepsABulkTransferGoingWhileOthersComeAndGo)
{
    const auto [megabits, isUpload] = GetParam();
    const CUndo slowLink = LimitTheRateOfUdp(megabits);
    auto [connId, service, port] = OpenTunnel();
    ASSERT_NE(port, 0);
    const CWire client = CWire::Connect(port);
    const CWire served = service.Accept();

    std::atomic<bool> isDone = false;
    std::atomic<uint64_t> received = 0;
    const auto writing = std::async(std::launch::async, [&, &writer = isUpload ? client : served] {
        const std::string block = RandomText(65536);
        for (pollfd entry{writer.Fd(), POLLOUT, 0}; !isDone;) {
            if (::poll(&entry, 1, 100) == 1 &&
                ::send(writer.Fd(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
                return;
        }
    });
    const auto reading = std::async(std::launch::async, [&, &reader = isUpload ? served : client] {
        std::vector<char> buffer(65536);
        for (pollfd entry{reader.Fd(), POLLIN, 0}; !isDone;) {
            if (::poll(&entry, 1, 100) != 1)
                continue;
            const ssize_t count = ::recv(reader.Fd(), buffer.data(), buffer.size(), 0);
            if (count <= 0)
                return;
            received += static_cast<uint64_t>(count);
        }
    });
    const std::shared_ptr<void> stop(nullptr, [&](void*) { isDone = true; });
    // In bytes a second.
    const auto rateOver = [&](std::chrono::seconds span) {
        const uint64_t before = received;
        std::this_thread::sleep_for(span);
        return static_cast<double>(received - before) / static_cast<double>(span.count());
    };
    std::this_thread::sleep_for(2s);
    const double alone = rateOver(8s);

    for (int i = 0; i < 40; ++i) {
        CWire other = CWire::Connect(port);
        other.Send("x");
        const CWire otherServed = service.Accept();
        EXPECT_EQ(otherServed.Read(1), "x");
        other.Close();
        EXPECT_EQ(otherServed.Read(), "");
    }
    const double last = rateOver(8s);
    isDone = true;
    EXPECT_GE(last, alone / 2) << Format("alone %.0f, after the others %.0f bytes a second", alone, last);
    std::cerr << Format("%d Mbit/s: alone %.0f, after the others %.0f bytes a second\n", megabits, alone, last);
}

// What the device still sends for a client of a destroyed proxy reaches nobody, not the first client of the next
// proxy on that port: on a slow link it is still on its way when that client comes.
TEST_F(Transport, KeepsAClientOfARemadeProxyToItself)
{
    const CUndo slowLink = LimitTheRateOfUdp();
    m_service.emplace(Command{}, m_family);
    const auto toService = [](p2p_transport_cfg& config, p2p_transport_cb&) { config.local_addr = "127.0.0.1:50000"; };
    ASSERT_EQ(m_device.emplace("device", toService).Next(), "create 0");
    ASSERT_EQ(m_caller.emplace(nullptr).Next(), "create 0");
    const int connId = m_caller->Call("device", *m_device);
    const CWire service = CWire::Listen(50000);
    unsigned short port = 0;
    ASSERT_EQ(p2p_create_tcp_proxy(*m_caller, connId, 20000, &port), 0);
    ASSERT_EQ(port, 20000);
    const CWire aborted = CWire::Connect(port);
    const CWire abortedServed = service.Accept();
    abortedServed.Send(std::string(64 * 1024, 'S'));
    EXPECT_EQ(aborted.Read(1), "S");
    p2p_destroy_tcp_proxy(*m_caller, connId, port);

    ASSERT_EQ(p2p_create_tcp_proxy(*m_caller, connId, 20000, &port), 0);
    ASSERT_EQ(port, 20000);
    const CWire client = CWire::Connect(port);
    ExpectExchange(client, service.Accept(), "fresh", "request");
}

// The caller gives up on a client that takes nothing of what a closed service sent, and tells the device, which
// waits for the caller's end of the connection.
TEST_F(Transport, LeavesNoSocketWhenAReaderTakesNothing)
{
    const CSmallTcpBuffers smallBuffers;
    auto [connId, service, port] = OpenTunnel();
    ASSERT_NE(port, 0);
    const CWire client = CWire::Connect(port, "127.0.0.1", 4096);
    CWire served = service.Accept();
    served.Send(RandomText(48 * 1024));
    served.Close();
    // The caller's socket to the client, and the device's to the service.
    const auto isTunnelled = [&](const std::pair<uint16_t, uint16_t>& ports) {
        return ports.first == port || ports.second == 50000;
    };
    EXPECT_TRUE(WaitUntil([&] { return std::ranges::none_of(HeldTcpConnections(), isTunnelled); }, 6s))
        << std::ranges::count_if(HeldTcpConnections(), isTunnelled) << " left";
    EXPECT_LT(client.Read().size(), 48u * 1024);
}

// A client that has sent its request and shut down its sending side still gets the whole answer.
TEST_P(Tunnelling, CarriesAHalfCloseOver)
{
    const int connId = Connect();
    const CTempDir folder;
    const std::string page = RandomText(300'000);
    WriteFile(folder / "page", AsBytes(page));
    CChildProcess server(
        {PythonPath(), "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder.Path(), "50000"});
    // It says when it listens. Knocking until it answers could meet a knock of its own, whose local port happened to
    // be 50000: a connection to itself, which keeps the server from its port.
    ASSERT_TRUE(server.ReadLine().starts_with("Serving HTTP"));
    unsigned short port = 0;
    ASSERT_EQ(p2p_create_tcp_proxy(*m_caller, connId, 50000, &port), 0);

    const CWire client = CWire::Connect(port);
    client.Send("GET /page HTTP/1.0\r\n\r\n");
    ::shutdown(client.Fd(), SHUT_WR);
    const std::string answer = client.Read();
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200")) << answer.substr(0, 100);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + page)) << answer.size();
}

TEST(Runtime, StartsAtItsOwnLogLevelWhateverWasSetBefore)
{
    p2p_uninit();
    p2p_log_set_level(0);
    CKeptLog log;
    EXPECT_TRUE(
        log.AwaitInOrder({{"pj_p2p_init", "pj_p2p_init begin,version:1.4.009"}, {"pj_p2p_init", "pj_p2p_init end"}}));
    p2p_uninit();
}

TEST_F(Transport, ReportsAnUnknownUserAndAWrongPassword)
{
    Register();
    int connId = 0;
    ASSERT_EQ(p2p_transport_connect(*m_caller, "nobody", this, &connId), 0);
    EXPECT_EQ(m_caller->Next(), "connect 370404");
    EXPECT_EQ(m_caller->ConnId(), connId);
    EXPECT_TRUE(WaitUntil([&] { return IsGone(*m_caller, connId); }));
    EXPECT_TRUE(m_service->Await("report").starts_with("report -7 "));

    EXPECT_EQ(CUser("guest", [](auto& config, auto&) { config.password = "wrong"; }).Next(), "create 370401");
}

TEST_F(Transport, ReportsAnInvalidDescriptionOnBothSides)
{
    Register({"--hide", "ice-pwd"});
    int connId = 0;
    p2p_transport_connect(*m_caller, "device", this, &connId);
    EXPECT_EQ(m_caller->Next(), "connect 370400");
    EXPECT_EQ(m_device->Next(), "connect 370080 passive");
    EXPECT_TRUE(m_service->Await("report").starts_with("report -2 "));
}

TEST_F(Transport, ReportsAFailedNegotiation)
{
    Register();
    // Only the server's own port stays reachable.
    RunCommand({"nft", "-f", "-"}, "table ip t { chain c { type filter hook input priority 0; "
                                   "udp sport 3478 accept; udp dport 3478 accept; drop; }; }");
    const CUndo reachable({"nft", "delete table ip t"});
    int connId = 0;
    p2p_transport_connect(*m_caller, "device", this, &connId);
    ASSERT_TRUE(WaitUntil([&] { return InfoOf(*m_caller, connId).remote_public_addr[0] != '\0'; }));
    // When the device gives up first, the server says so.
    const std::string outcome = m_caller->NextInTime();
    EXPECT_TRUE(outcome == "connect 370081" || outcome == "connect 70016") << outcome;
    EXPECT_TRUE(m_service->Await("report").starts_with("report -6 "));
    EXPECT_TRUE(WaitUntil([&] { return IsGone(*m_caller, connId); }));
    EXPECT_FALSE(m_caller->HasNews() || m_device->HasNews());
}

TEST_F(Transport, AcceptsNobodyWithoutOnAccept)
{
    Register();
    CUser closed("closed", [](auto&, auto& callbacks) { callbacks.on_accept = nullptr; });
    ASSERT_EQ(closed.Next(), "create 0");
    int connId = 0;
    p2p_transport_connect(*m_caller, "closed", this, &connId);
    EXPECT_EQ(m_caller->NextInTime(), "connect 370004");
}

TEST_F(Transport, AcceptsOnlyFourOfSixSimultaneousCallers)
{
    static std::atomic<int> s_refusals;
    s_refusals = 0;
    p2p_uninit();
    ASSERT_EQ(p2p_init([](const char* text, int size) {
                  s_refusals += std::string_view(text, size).find("too many client") != std::string_view::npos;
              }),
              0);
    p2p_log_set_level(4);
    Register({"--repeat-connect"});
    std::array<int, 6> connIds{};
    for (int& connId : connIds)
        p2p_transport_connect(*m_caller, "device", this, &connId);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_device->Next(), "accept");

    const auto countGone = [&] {
        return std::ranges::count_if(connIds, [&](int id) { return IsGone(*m_caller, id); });
    };
    EXPECT_TRUE(AdvanceUntil([&] { return countGone() >= 2; }, 10ms));
    EXPECT_EQ(countGone(), 2);
    EXPECT_FALSE(m_device->HasNews());
    std::vector<std::string> told;
    while (m_caller->HasNews())
        told.push_back(m_caller->Next());
    EXPECT_EQ(std::ranges::count(told, "connect 0"), 4) << "no caller turned away is told that it is connected";

    int connId = 0;
    p2p_transport_connect(*m_caller, "device", this, &connId);
    EXPECT_TRUE(AdvanceUntil([&] { return IsGone(*m_caller, connId); }, 10ms));
    EXPECT_EQ(s_refusals, 3) << "once for each caller turned away, though each request came twice";
}

TEST_F(Transport, ReportsAKilledPeerAndClosesItsClients)
{
    Register();
    const CWire service = CWire::Listen(8080);
    std::optional<CP2pDevice> camera(std::in_place, "camera", 8080);
    int connId = 0;
    p2p_transport_connect(*m_caller, "camera", this, &connId);
    ASSERT_EQ(m_caller->Next(), "connect 0");
    unsigned short port = 0;
    p2p_create_tcp_proxy(*m_caller, connId, 50000, &port);
    const CWire client = CWire::Connect(port);
    const CWire served = service.Accept();

    camera.reset();
    EXPECT_EQ(m_caller->NextInTime(), "disconnect");
    EXPECT_EQ(client.Read(), "");
    EXPECT_TRUE(IsGone(*m_caller, connId));
}

TEST_F(Transport, RegistersAgainAtARestartedServer)
{
    for (const bool useTcp : {false, true}) {
        Register({}, useTcp);
        m_service.reset();
        for (CUser* user : {&*m_caller, &*m_device})
            EXPECT_TRUE(user->NextInTime().starts_with(useTcp ? "server lost 7001" : "server lost 370004"));
        int connId = 0;
        EXPECT_EQ(p2p_transport_connect(*m_caller, "device", this, &connId), 70013);

        m_service.emplace();
        for (CUser* user : {&*m_caller, &*m_device})
            EXPECT_EQ(user->NextInTime(), "create 0");
        m_caller->Call("device", *m_device);
        m_caller.reset();
        m_device.reset();
    }
}

TEST_F(Transport, ReportsAnUnreachableServerOnceAndKeepsTrying)
{
    // No service of this test names the server yet, and the last test's may have been of the other family.
    CUser user("early", [](auto& config, auto&) {
        config.server = Service::kHost;
        config.use_tcp = 1;
    });
    EXPECT_EQ(user.Next(), "create 70018");
    Clock::Advance(5s);
    m_service.emplace();
    EXPECT_EQ(user.NextInTime(), "create 0");
}

TEST_F(Transport, SurvivesDestructionAtAnyMoment)
{
    m_service.emplace();
    const CWire service = CWire::Listen(50000);
    const std::string data(200'000, 'x');
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const std::string name = "device" + std::to_string(round);
        CUser device(name.c_str());
        CUser caller(nullptr);
        device.Next();
        caller.Next();
        if (round % 4 == 0)
            device.onEvent = [&](const std::string&) { p2p_transport_destroy(device); };
        int connId = 0;
        p2p_transport_connect(caller, name.c_str(), this, &connId);

        std::jthread traffic([&](const std::stop_token& stop) {
            unsigned short port = 0;
            std::optional<CWire> client;
            while (!stop.stop_requested()) {
                try {
                    if (Send(caller, connId, data).second == 0 &&
                        p2p_create_tcp_proxy(caller, connId, 50000, &port) == 0)
                        client.emplace(CWire::Connect(port)).Send("some bytes");
                } catch (const std::runtime_error&) {
                    // The port closed under us.
                }
                std::this_thread::yield();
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (round % 2 ? 4'000 : 40'000)));
        const std::jthread second([&] { p2p_transport_destroy(caller); });
        p2p_transport_destroy(round % 3 ? caller : device);
        if (round % 10 == 9) {
            p2p_uninit();
            ASSERT_EQ(p2p_init(nullptr), 0);
            p2p_log_set_level(0);
        }
    }
}

// The context switches of the library's threads so far.
std::map<std::string, long> Wakeups()
{
    std::map<std::string, long> counts;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string name;
        status >> name >> name;
        for (std::string word; (name.starts_with("p2p") || name == "udt_recved") && status >> word;) {
            if (word == "voluntary_ctxt_switches:")
                status >> counts[name];
        }
    }
    return counts;
}

TEST(Runtime, SleepsWhenIdleAndLeavesNoThread)
{
    static std::atomic<int> s_beginnings;
    const auto sink = [](const char* text, int size) {
        s_beginnings += std::string_view(text, size).ends_with("pj_p2p_init begin,version:1.4.009\n");
    };
    s_beginnings = 0;
    p2p_uninit();
    ASSERT_EQ(p2p_init(sink), 0);
    ASSERT_EQ(p2p_init(sink), 0);
    EXPECT_EQ(s_beginnings, 1);

    EXPECT_TRUE(WaitUntil([] {
        const auto before = Wakeups();
        std::this_thread::sleep_for(600ms);
        return before.size() == 3 && Wakeups() == before;
    }));
    p2p_uninit();
    EXPECT_TRUE(WaitUntil([] { return Wakeups().empty(); }));
    EXPECT_FALSE(p2p_is_inited());
}

} // namespace
} // namespace Qiv::P2p
