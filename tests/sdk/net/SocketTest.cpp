/*
 * Puts the TCP client through real connections on the loopback address, with CWire as the
 * listening and accepting side. The fixture connects m_socket before each of its tests, and that
 * connection stays in the listener's queue until a test accepts it; some tests leave it there to
 * make a second attempt hang. Calls that have to wait go through Start, so that the test body can
 * stop them, close their socket or let their time run out, and then take the result with get().
 */
#include "sdk/net/CNetFactory.h"
#include "sdk/net/CTCP.h"
#include "sdk/net/ConnectionReport.h"
#include "sdk/net/FdUsage.h"
#include "support/Async.h"
#include "support/CWire.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

using namespace QivSdk;
using namespace Qiv::Test;
using namespace std::chrono_literals;

// The tests also dial the next port, 8101, to be refused, so nothing may listen there.
constexpr uint16_t kPort = 8100;

int Dial(CTCP& socket, const char* host = "127.0.0.1", uint16_t port = kPort, uint64_t ticks = 3000,
         const std::stop_token& stop = {})
{
    socket.CreateSocket();
    socket.SetOption(QIV_TRUE);
    return socket.ConnectTo(host, port, ticks, stop);
}

class SocketTest : public testing::Test {
protected:
    // Succeeds before anyone accepts, as the kernel finishes the handshake for the listener's
    // queue. A failure here skips the test body.
    void SetUp() override { ASSERT_EQ(Dial(m_socket), _SOCKET_OK); }

    const CWire m_listener = CWire::Listen(kPort, 0); // A second attempt hangs until the first is accepted.
    CTCP m_socket;
    std::array<uint8_t, 16> m_buffer{};
};

TEST_F(SocketTest, CarriesMoreThanItsBuffersHoldInBothDirectionsAtOnce)
{
    const Qiv::Bytes sent = RandomBytes(8 << 20);
    const auto echo = Start([peer = std::make_shared<CWire>(m_listener.Accept())] {
        char piece[10000];
        for (ssize_t count = 0; (count = read(peer->Fd(), piece, sizeof piece)) > 0;)
            peer->Send({piece, static_cast<size_t>(count)});
    });
    // Has to run beside the receiving: the echo does not read while its own Send is blocked, so
    // with nobody receiving, 8 MiB would fill the buffers both ways and SendAll would wait for
    // ever.
    auto sending = Start([&] { return m_socket.SendAll(sent, Qiv::kNever); });

    Qiv::Bytes received(sent.size());
    EXPECT_EQ(m_socket.RecvAll(received, Qiv::kNever), _SOCKET_OK);
    EXPECT_EQ(sending.get(), _SOCKET_OK);
    EXPECT_TRUE(received == sent);
    // Ends the echo's loop, whose read then returns 0. m_socket outlives the local echo, so this
    // cannot be left to the fixture.
    m_socket.CloseSocket();
}

TEST_F(SocketTest, AWaitEndsAtItsDeadlineOnAStopAndOnAClose)
{
    EXPECT_EQ(m_socket.Recv(m_buffer.data(), m_buffer.size()), 0);
    EXPECT_EQ(RunOutOfTime(Start([&] { return m_socket.RecvAll(m_buffer, Qiv::After(20s)); })), _SOCKET_TIMEOUT);

    std::stop_source stop;
    // Nobody reads at the other end, so SendAll stalls once the socket buffers are full.
    const Qiv::Bytes flood(32 << 20);
    auto sending = Start([&] { return m_socket.SendAll(flood, Qiv::kNever, stop.get_token()); });
    auto receiving = Start([&] { return m_socket.RecvSome(m_buffer, Qiv::kNever, stop.get_token()); });
    // The stop has to meet waits that have begun, or it would not show that it ends them.
    EXPECT_TRUE(IsStalled(sending) && IsStalled(receiving));
    stop.request_stop();
    EXPECT_EQ(sending.get(), _SOCKET_USERQUIT);
    EXPECT_EQ(receiving.get(), _SOCKET_USERQUIT);

    const int fd = m_socket.GetFd();
    receiving = Start([&] { return m_socket.RecvSome(m_buffer, Qiv::kNever, {}); });
    EXPECT_TRUE(IsStalled(receiving));
    m_socket.CloseSocket();
    EXPECT_LT(receiving.get(), 0);
    // F_GETFD fails on a closed descriptor, so the number was really given back. Nothing may open
    // a descriptor in between, as it could get the same number.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(m_socket.Send("x", 1), _SOCKET_ERROR);
    EXPECT_EQ(m_socket.Recv(m_buffer.data(), 1), _SOCKET_ERROR);
    EXPECT_EQ(m_socket.ConnectTo("127.0.0.1", kPort, 100), _SOCKET_ERROR);
}

TEST_F(SocketTest, ReportsAClosedPeerWithoutASignal)
{
    // The accepted end is a temporary that closes with this statement: the reader gets the 3 bytes
    // first and then the end of the stream.
    m_listener.Accept().Send("bye");
    EXPECT_EQ(m_socket.RecvSome(m_buffer, Qiv::kNever, {}), 3);
    EXPECT_EQ(m_socket.RecvSome(m_buffer, Qiv::kNever, {}), _SOCKET_SERVERCLOSED);
    // The kernel may still take the first byte after the peer's close; sends fail once the peer's
    // reset is in. A plain send would then raise SIGPIPE, which by default ends the process.
    EXPECT_TRUE(WaitUntil([&] { return m_socket.Send("x", 1) == -1; }));
    EXPECT_EQ(m_socket.Send("x", 1), -1);
}

TEST_F(SocketTest, AFailedAttemptIsNeverASuccess)
{
    EXPECT_EQ(Dial(m_socket, "127.0.0.1", kPort + 1), _SOCKET_IPERROR);
    EXPECT_EQ(Dial(m_socket, "224.0.0.1"), _SOCKET_IPERROR); // Fails at once, and then polls as writable.
    EXPECT_EQ(Dial(m_socket, ""), _SOCKET_IPERROR);
}

TEST_F(SocketTest, EachFailedAttemptSaysWhy)
{
    std::vector<std::string> reasons;
    SetConnectionFailureListener([&](const std::string& reason) { reasons.push_back(reason); });
    EXPECT_EQ(Dial(m_socket, "127.0.0.1", kPort + 1), _SOCKET_IPERROR);
    EXPECT_EQ(Dial(m_socket, "224.0.0.1"), _SOCKET_IPERROR);
    EXPECT_EQ(Dial(m_socket, ""), _SOCKET_IPERROR);
    // SetUp's connection must have reached the queue and filled it, or the second attempt could
    // get through.
    ASSERT_TRUE(WaitUntil([&] { return m_listener.IsReadable(); }));
    CTCP second;
    EXPECT_EQ(RunOutOfTime(Start([&] { return Dial(second, "127.0.0.1", kPort, 100); })), _SOCKET_TIMEOUT);
    // The same reason again is told once more only after a while, with the count of its repeats.
    EXPECT_EQ(Dial(m_socket, "127.0.0.1", kPort + 1), _SOCKET_IPERROR);
    // The listener holds a reference to the local reasons, so it has to go before they do.
    SetConnectionFailureListener(nullptr);

    EXPECT_EQ(reasons,
              (std::vector<std::string>{"Connection to 127.0.0.1:8101 refused: nothing listens on that port",
                                        "Connection to 224.0.0.1:8100 failed: Network is unreachable",
                                        "No address to connect to", "No answer from 127.0.0.1:8100",
                                        "Connection to 127.0.0.1:8101 refused: nothing listens on that port"}));
}

TEST_F(SocketTest, AHangingAttemptEndsByTimeOrByQuit)
{
    ASSERT_TRUE(WaitUntil([&] { return m_listener.IsReadable(); }));
    CTCP second;
    EXPECT_EQ(RunOutOfTime(Start([&] { return Dial(second, "127.0.0.1", kPort, 100); })), _SOCKET_TIMEOUT);
    EXPECT_GT(second.GetFd(), 2);
    // The largest tick count still ends in a timeout. Here the descriptor is gone afterwards,
    // while the attempt of 100 ticks kept its own.
    EXPECT_EQ(RunOutOfTime(Start([&] { return Dial(second, "127.0.0.1", kPort, UINT64_MAX); })), _SOCKET_TIMEOUT);
    EXPECT_EQ(second.GetFd(), -1);

    std::stop_source stop;
    auto attempt = Start([&] { return Dial(second, "127.0.0.1", kPort, 3000, stop.get_token()); });
    EXPECT_TRUE(IsStalled(attempt));
    stop.request_stop();
    EXPECT_EQ(attempt.get(), _SOCKET_USERQUIT);

    m_listener.Accept();
    // The queue has room again and this call passes no stop token, so the result shows that an
    // earlier stop sticks to the socket until ResetUserQuit.
    EXPECT_EQ(Dial(second), _SOCKET_USERQUIT);
    second.ResetUserQuit();
    EXPECT_EQ(Dial(second), _SOCKET_OK);
}

TEST(Socket, NeverTakesThePlaceOfAStandardStream)
{
    // Makes 0 the lowest free number, which the system would give to the next socket.
    close(STDIN_FILENO);
    CTCP socket;
    EXPECT_GT(socket.CreateSocket(), STDERR_FILENO);
}

TEST(Socket, TheFactoryMakesTcpAndAPlaceholderThatNeverConnects)
{
    const CWire listener = CWire::Listen(kPort);
    const std::unique_ptr<I_Sock> tcp(CNetFactory::CreateNet(QIVNET_TYPE{2}));
    const std::unique_ptr<I_Sock> tls(CNetFactory::CreateNet(QIVNET_TYPE{3}));
    for (const int kind : {4, 7})
        EXPECT_EQ(CNetFactory::CreateNet(QIVNET_TYPE{kind}), nullptr);
    CNetFactory::DeleteNet(CNetFactory::CreateNet(QIVNET_TCP));
    EXPECT_EQ(std::count(tcp->GetConnectionErrorCode(), tcp->GetConnectionErrorCode() + 16, -1), 16);
    tcp->SetDelegate(tls.get());
    EXPECT_EQ(tcp->GetDelegate(), tls.get());
    EXPECT_EQ(tcp->GetConnectType(), 0);
    EXPECT_EQ(tls->GetConnectType(), 1);

    // The placeholder answers 0 to ConnectTo and Send without touching the network, which the
    // listener confirms at the end.
    char byte = 0;
    const int fd = tls->CreateSocket();
    EXPECT_EQ(tls->CreateSocket(), fd);
    EXPECT_EQ(tls->ConnectTo("127.0.0.1", kPort, 100), 0);
    EXPECT_EQ(tls->Send(&byte, 1), 0);
    EXPECT_EQ(tls->Recv(&byte, 1), _SOCKET_ERROR);
    EXPECT_FALSE(listener.IsReadable());
}

TEST(FdUsage, NamesFilesButNotSockets)
{
    const Qiv::CFd file(open("/dev/zero", O_RDONLY));
    CTCP socket;
    EXPECT_LT(get_pathname_from_fd(socket.CreateSocket()), 0);
    testing::internal::CaptureStdout();
    LogAllFdUsage(file.Get() + 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("fd " + std::to_string(file.Get()) + " used in /dev/zero"),
              std::string::npos);
}

} // namespace
