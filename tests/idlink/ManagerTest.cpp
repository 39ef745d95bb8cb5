// The manager and its sockets, through the C functions.
#include "idlink/Service.h"
#include "idlink/platform.h"
#include "support/CNoDescriptors.h"
#include "support/CUndo.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace Qiv::Test {
namespace {

class Manager : public testing::Test {
protected:
    Manager() { EXPECT_EQ(idlink_SockTaskMng_Init(), 0); }
    ~Manager() override { idlink_SockTaskMng_DeInit(); }

    static int NoteRun(IDLINK_TaskHandle, unsigned, uint16_t argument, void* self, int isLast)
    {
        static_cast<Manager*>(self)->m_calls.push_back(isLast ? -argument : argument);
        return -1;
    }

    static void NoteStatus(int fd, int, int status, void* self)
    {
        char byte = 0;
        ::recv(fd, &byte, 1, MSG_DONTWAIT);
        static_cast<Manager*>(self)->m_calls.push_back(status);
    }

    bool Sees(const std::vector<int>& calls)
    {
        return WaitUntil([&] {
            const std::lock_guard lock(CLibrary::Instance().Lock());
            return m_calls == calls;
        });
    }

    std::vector<int> m_calls;
};

// The port a socket was bound to. Listeners take one that the system picks: a fixed port would still be held by the
// closed connections of the last run when one program runs its tests again.
uint16_t BoundPort(int fd)
{
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    EXPECT_EQ(idlink_Sock_getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    return Address::From(bound).port;
}

TEST_F(Manager, RunsEveryDueTaskUntilItsLifetimeIsOver)
{
    constexpr unsigned kHour = 3'600'000;
    const auto mortal = idlink_TaskMng_Create(kHour, 2 * kHour, 1, NoteRun, this);
    const auto lasting = idlink_TaskMng_Create(kHour, 0, 2, NoteRun, this);
    EXPECT_TRUE(Sees({1, 2}));
    Clock::Advance(1h);
    EXPECT_TRUE(Sees({1, 2, 1, 2}));
    Clock::Advance(1h);
    EXPECT_TRUE(Sees({1, 2, 1, 2, -1, 2}));

    const auto newer = idlink_TaskMng_Create(kHour, 0, 3, NoteRun, this);
    EXPECT_EQ(idlink_TaskMng_Delete(mortal), 0);
    idlink_TaskMng_ResetTimeCounter(mortal);
    EXPECT_TRUE(Sees({1, 2, 1, 2, -1, 2, 3}));
    idlink_TaskMng_ResetTimeCounter(lasting);
    EXPECT_TRUE(Sees({1, 2, 1, 2, -1, 2, 3, 2}));
    EXPECT_EQ(idlink_TaskMng_Delete(newer), 1);
}

TEST_F(Manager, ReportsConnectsAndReadsOnAnyDescriptor)
{
    const CDescriptorLimit asManyAsTheSystemLets(RLIM_INFINITY);
    // Bound but not yet listening, the port refuses connections.
    const CFd listener(idlink_Sock_Open(IDLINK_SOCK_TCP, 0, 0, 1));
    ASSERT_EQ(idlink_Sock_Bind(listener.Get(), IDLINK_SOCK_TCP, 0), 0);
    const sockaddr_in address = Address{INADDR_LOOPBACK, BoundPort(listener.Get())}.ToSockaddr();

    const CFd refused(idlink_Sock_Open(IDLINK_SOCK_TCP, 0, 0, 0));
    ASSERT_EQ(idlink_Sock_Connect(refused.Get(), IDLINK_SOCK_TCP, 0, &address, NoteStatus, this), 1);
    EXPECT_TRUE(Sees({ECONNREFUSED}));
    EXPECT_EQ(idlink_SockMng_Remove(refused.Get(), IDLINK_WATCH_ALL), -1);

    ASSERT_EQ(idlink_Sock_Listen(listener.Get(), IDLINK_SOCK_TCP, 1), 0);
    const CFd high(::fcntl(CFd(idlink_Sock_Open(IDLINK_SOCK_TCP, 0, 0, 0)).Get(), F_DUPFD, 1100));
    ASSERT_EQ(idlink_Sock_Connect(high.Get(), IDLINK_SOCK_TCP, 0, &address, NoteStatus, this), 1);
    EXPECT_TRUE(Sees({ECONNREFUSED, 0}));

    const CFd accepted(idlink_Sock_Accept(listener.Get(), IDLINK_SOCK_TCP, nullptr, nullptr));
    idlink_SockMng_AddToCBFunc(high.Get(), 0, IDLINK_WATCH_READ, NoteStatus, this);
    EXPECT_EQ(idlink_SockMng_TcpSend(accepted.Get(), IDLINK_SOCK_TCP, "x", 1), 1);
    EXPECT_TRUE(Sees({ECONNREFUSED, 0, 0, -1}));
    EXPECT_EQ(idlink_SockMng_Remove(high.Get(), IDLINK_WATCH_READ), 0);
}

TEST_F(Manager, RunsADescriptorsCallbacksOnRequest)
{
    const int fd = idlink_Sock_Open(IDLINK_SOCK_UDP, 0, 0, 0);
    ASSERT_EQ(idlink_Sock_Bind(fd, IDLINK_SOCK_UDP, 4000), 0);
    EXPECT_EQ(BoundPort(fd), 4000);
    ASSERT_EQ(idlink_Sock_SetOpt(fd, 1, 1000, 5000), 0);
    int sendBuffer = 0;
    socklen_t size = sizeof sendBuffer;
    ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &size);
    EXPECT_EQ(sendBuffer, 2 * 64000); // Linux doubles it.

    // With the lock held, the manager's thread runs none of them.
    const std::lock_guard lock(CLibrary::Instance().Lock());
    idlink_SockMng_AddToCBFunc(fd, 0, IDLINK_WATCH_READ | IDLINK_WATCH_WRITE, NoteStatus, this);
    idlink_SockMng_ActFdRecv(fd);
    idlink_SockMng_ActFdSend(fd);
    EXPECT_EQ(idlink_SockMng_Remove(fd, IDLINK_WATCH_WRITE), -1);
    idlink_SockMng_ActFdSend(fd);
    EXPECT_EQ(idlink_SockMng_Remove(fd, IDLINK_WATCH_READ), 0);
    idlink_SockMng_ActFdRecv(fd);
    EXPECT_EQ(m_calls, (std::vector{0, 1}));
    EXPECT_EQ(idlink_Sock_Close(fd), 0);
}

// Sends to a reader that has stalled until sends are refused, lets it read, and expects what was taken, whole.
void ExpectWholeOrNothing(const CFd& reader, const std::function<bool(uint8_t)>& send,
                          const std::function<Bytes(uint8_t)>& wire)
{
    Bytes expected;
    Bytes received;
    for (int round = 0; round < 5; ++round) {
        for (auto number = static_cast<uint8_t>(round); send(number); ++number)
            std::ranges::copy(wire(number), std::back_inserter(expected));
        ASSERT_TRUE(WaitUntil([&] {
            Bytes chunk(1 << 20);
            chunk.resize(
                static_cast<size_t>(std::max<ssize_t>(0, ::recv(reader.Get(), chunk.data(), chunk.size(), 0))));
            received.insert(received.end(), chunk.begin(), chunk.end());
            return received.size() >= expected.size();
        }));
    }
    EXPECT_TRUE(received == expected);
}

TEST_F(Manager, TcpSendsAreWholeOrNothing)
{
    const CUndo smallBuffers = SetKernel("/proc/sys/net/ipv4/tcp_wmem", "4096 16384 16384");
    const CFd listener(idlink_Sock_Open(IDLINK_SOCK_TCP, 0, 0, 1));
    ASSERT_EQ(idlink_Sock_Bind(listener.Get(), IDLINK_SOCK_TCP, 0) +
                  idlink_Sock_Listen(listener.Get(), IDLINK_SOCK_TCP, 2),
              0);
    const Address server{INADDR_LOOPBACK, BoundPort(listener.Get())};
    const auto accept = [&] { return CFd(idlink_Sock_Accept(listener.Get(), IDLINK_SOCK_TCP, nullptr, nullptr)); };

    const CFd plain(idlink_Sock_Open(IDLINK_SOCK_TCP, 0, 0, 1));
    const sockaddr_in address = server.ToSockaddr();
    ASSERT_EQ(idlink_Sock_Connect(plain.Get(), IDLINK_SOCK_TCP, 0, &address, NoteStatus, this), 1);
    const auto filled = [](uint8_t number) { return Bytes(1399, number); };
    ExpectWholeOrNothing(
        accept(),
        [&](uint8_t n) { return idlink_SockMng_TcpSend(plain.Get(), 1, AsText(filled(n)).data(), 1399) == 1399; },
        filled);

    std::recursive_mutex& lock = CLibrary::Instance().Lock();
    Network network{CLibrary::Instance().Manager(), Config::FromSettings()->scrambler};
    const auto locked = [&](const auto& work) {
        const std::lock_guard guard(lock);
        return work();
    };
    std::shared_ptr<CTcpSocket> socket =
        locked([&] { return CTcpSocket::Connect(network, server, CTcpSocket::Use::Probe, {}); });
    ASSERT_TRUE(WaitUntil([&] { return locked([&] { return socket->IsConnected(); }); }));
    const auto scrambled = [&](uint8_t number) {
        Bytes packet = filled(number);
        Scramble(packet, network.scrambler);
        return packet;
    };
    ExpectWholeOrNothing(
        accept(), [&](uint8_t n) { return locked([&] { return socket->Send(filled(n), server); }); }, scrambled);
    locked([&] { socket.reset(); });
}

TEST(Platform, RunsAndJoinsAThread)
{
    int error = 9;
    bool hasRun = false;
    const auto body = [](void* flag) { return *static_cast<bool*>(flag) = true, flag; };
    idlink_platform_WaitForTaskExit(idlink_platform_CreateTask(&error, body, &hasRun, 0, 0));
    EXPECT_EQ(std::pair(error, hasRun), std::pair(0, true));
    idlink_platform_WaitForTaskExit(idlink_platform_CreateTask(&error, nullptr, nullptr, 0, 0));
    EXPECT_EQ(error, -1);
}

TEST(Platform, ListsFourAddressesAndResolvesNames)
{
    AddLan();
    RunCommand({"sh", "-c", "for n in 1 2 3 4; do ip address add 10.7.$n.1/25 dev lan0; done"});
    const CUndo addresses({"sh", "-c", "for n in 1 2 3 4; do ip address del 10.7.$n.1/25 dev lan0; done"});
    InterfaceInfo info{};
    ASSERT_EQ(idlink_Net_GetInterfaceInfo(&info), 4);
    EXPECT_EQ(std::pair(ntohl(info.addresses[3]), ntohl(info.netmasks[3])), std::pair(0x0A070301u, 0xFFFFFF80u));
    EXPECT_NE(RunCommand({"ip", "link"}).find(std::string("link/ether ") + info.macText), std::string::npos);

    static std::atomic<uint32_t> resolved;
    const char names[][128] = {"localhost"};
    const IDLINK_DNS_REQUEST request{1, names};
    idlink_Net_DnsResolve(&request,
                          [](const IDLINK_DNS_RESULT* result) { resolved = result->addresses[0].sin_addr.s_addr; });
    EXPECT_TRUE(WaitUntil([] { return resolved == htonl(INADDR_LOOPBACK); }));
}

} // namespace
} // namespace Qiv::Test
