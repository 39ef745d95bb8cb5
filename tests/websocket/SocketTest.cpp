#include "base/CCondition.h"
#include "support/CWire.h"
#include "support/Files.h"
#include "websocket/CThread.h"
#include "websocket/CWebSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace Qiv::Test;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// A connection whose buffers hold far less than one large message.
class Socket : public testing::Test {
protected:
    Socket()
    {
        m_socket.SetSock(m_listener.Accept().Release());
        const int small = 32 * 1024;
        setsockopt(m_socket.GetSock(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }

    int SendFrame(const std::string& payload, int tries)
    {
        std::string buffer = std::string(kFrameHeadRoom, ' ') + payload;
        return m_socket.SendFrameTimeOut(buffer.data() + kFrameHeadRoom, payload.size(), tries);
    }

    const CWire m_listener = CWire::Listen(7000);
    CWire m_peer = CWire::Connect(7000);
    CWebSocket m_socket{1024};
    const std::string m_large{Qiv::AsText(RandomBytes(1400000))};
    const std::string m_largeFrame = "\x82\x7f\0\0\0\0\0\x15\x5c\xc0"s + m_large;
};

TEST_F(Socket, LargeMessagesFromTwoThreadsReachASlowReaderIntact)
{
    // Each takes more partial sends than it has tries.
    const auto send = [&] { EXPECT_EQ(SendFrame(m_large, 20), SENDBUF_OK); };
    std::jthread first(send), second(send);

    std::string received;
    while (received.size() < 2 * m_largeFrame.size()) {
        received += m_peer.Read(std::min<size_t>(20000, 2 * m_largeFrame.size() - received.size()));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(received == m_largeFrame + m_largeFrame);
}

TEST_F(Socket, NothingFollowsAFrameThatWasGivenUp)
{
    EXPECT_EQ(SendFrame("unsent", 0), SENDBUF_TIMEOUT);
    EXPECT_FALSE(m_socket.IsUsrQuit());

    EXPECT_EQ(SendFrame(m_large, 2), SENDBUF_TIMEOUT);
    EXPECT_TRUE(m_socket.IsUsrQuit());
    EXPECT_EQ(SendFrame("late", kSendTries), SENDBUF_ERROR);
    EXPECT_TRUE(m_largeFrame.starts_with(m_peer.Read()));
}

TEST_F(Socket, AVanishedPeerIsAnErrorAndNoSignal)
{
    std::string address;
    m_socket.GetSockAddr(address);
    EXPECT_EQ(address, "127.0.0.1");

    m_peer.Close();
    EXPECT_EQ(SendFrame(m_large, kSendTries), SENDBUF_ERROR);
    EXPECT_EQ(SendFrame("again", kSendTries), SENDBUF_ERROR);
}

TEST(Thread, AWaitMayGiveUpButTheDestructorJoins)
{
    struct Job {
        std::stop_source release;
        bool done = false;
    } job;
    {
        CThread thread;
        thread.CreateThread(1, 1, 0, nullptr, nullptr);
        EXPECT_FALSE(thread.IsThreadRun());

        const auto work = [](void* argument) -> void* {
            Qiv::PauseUntil(static_cast<Job*>(argument)->release.get_token(), Qiv::kNever);
            static_cast<Job*>(argument)->done = true;
            return nullptr;
        };
        thread.CreateThread(1, 1, 0, work, &job);
        thread.waitForSingleObject(5);
        EXPECT_TRUE(thread.IsThreadRun());
        thread.ExitThead(5, 0);
        EXPECT_FALSE(thread.IsThreadRun());
        job.release.request_stop();
    }
    EXPECT_TRUE(job.done);
}

} // namespace
