/*
 * Exercises a TCP socket wrapper over loopback and a thread that carries its own message queue.
 * The socket tests tell apart the result codes of connecting, sending and receiving, against a
 * listener on one fixed port. The thread tests post from the test's own thread, hold the receiving
 * side back with a signal until the queue stands as wanted, and then compare what was taken or
 * logged.
 */
#include "Interposed.h"
#include "base/CSignal.h"
#include "base/Text.h"
#include "live/CQVThread.h"
#include "live/CTCP.h"
#include "support/Async.h"
#include "support/CWire.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace Qiv::Test {
namespace {

constexpr short kPort = 7000;

// A failed ASSERT returns from this helper alone, so the calling test runs on.
void Open(CTCP& socket)
{
    ASSERT_GE(socket._createsocket(), 0);
    socket._setsocketsomeopt();
}

TEST(LiveSocket, TellsRefusalSilenceDataAndCloseApart)
{
    CTCP client;
    char text[8] = {};
    Open(client);
    EXPECT_EQ(client._connect("127.0.0.1", kPort), -1);
    EXPECT_EQ(client._send("a", 1, 0), 0); // The refusal closed the socket.
    EXPECT_EQ(client._recv(text, sizeof text, 0), 0);

    // Listening begins only here, since the attempt above needs a port that refuses.
    const CWire listener = CWire::Listen(kPort);
    Open(client);
    ASSERT_EQ(client._connect("localhost", kPort), 1);
    CTCP server;
    server._setSocket(listener.Accept().Release());
    // Nothing has been sent yet: 0 means no data so far, while -3 below means that the peer has
    // closed.
    EXPECT_EQ(server._recv(text, sizeof text, 0), 0);
    EXPECT_EQ(client._send("abc", 3, 0), 3);
    client._closesocket();
    EXPECT_TRUE(WaitUntil([&] { return server._recv(text, sizeof text, 0) == 3; }));
    EXPECT_STREQ(text, "abc");
    EXPECT_TRUE(WaitUntil([&] { return server._recv(text, sizeof text, 0) == -3; }));
    // The first send after the peer's close can still succeed, as the error comes back only later,
    // hence the repetition.
    EXPECT_TRUE(WaitUntil([&] { return server._send("a", 1, 0) == -1; })); // And no SIGPIPE.
}

TEST(LiveSocket, AnUnansweredConnectEndsOnQuitOrInTime)
{
    const CWire listener = CWire::Listen(kPort, 0);
    CTCP filler; // Takes the only place in the queue, so that later attempts get no answer.
    Open(filler);
    ASSERT_EQ(filler._connect("127.0.0.1", kPort), 1);

    CTCP client;
    const auto connect = [&] { return client._connect("127.0.0.1", kPort); };
    Open(client);
    auto result = Start(connect);
    client._connectQuit();
    EXPECT_EQ(result.get(), -4);

    Open(client);
    EXPECT_EQ(RunOutOfTime(Start(connect)), -1);
}

struct Listener {
    static void* Run(void* argument)
    {
        auto& self = *static_cast<Listener*>(argument);
        self.go.Wait({});
        // The condition is checked after the push, so the quit message's own wParam lands in
        // `heard` too.
        for (MSG msg; msg.message != WM_QUIT;) {
            if (self.thread.peekMessage(&msg))
                self.heard.push_back(msg.wParam);
            else
                PauseUntil(self.thread.messageToken(), kNever);
        }
        return nullptr;
    }

    CSignal go;
    std::vector<int64_t> heard;
    CQVThread thread;
};

TEST(LiveThread, HearsExactlyWhatIsPostedWhileItRuns)
{
    Listener listener;
    CQVThread& thread = listener.thread;
    thread.postThreadMessage(1, 10);
    EXPECT_EQ(thread.messageSize(), 0U);
    ASSERT_TRUE(thread.createThread(Listener::Run, &listener));
    thread.postThreadMessage(1, 11);
    listener.go.Set();
    thread.waitForSingleObject(5); // Runs out, although the process is idle.
    thread.postThreadMessage(WM_QUIT, 12);
    thread.waitForSingleObject(60000);
    thread.postThreadMessage(1, 13);
    EXPECT_EQ(thread.messageSize(), 0U);

    ASSERT_TRUE(thread.createThread(Listener::Run, &listener));
    thread.postThreadMessage(1, 14);
    thread.postQuitMsg(WM_QUIT, 15);
    thread.postThreadMessage(1, 16);
    listener.go.Set();
    thread.Quit();
    // 10 and 13 were posted while no thread ran. The quit message 15 is heard without 14, which
    // was posted before it, and 16 came after it.
    EXPECT_EQ(listener.heard, (std::vector<int64_t>{11, 12, 15}));
}

// The SDK's receiving thread posts, and must never wait on the log: the line that tells of a message is written by the
// thread that takes it, or that ends without taking it.
TEST(LiveThread, TellsOfEachMessageOnTheThreadThatTakesItOrEndsWithIt)
{
    const size_t earlier = LogLines().size();
    CQVThread thread;
    CSignal go;
    std::thread::id runner;
    ASSERT_TRUE(thread.Start("listener", [&] {
        runner = std::this_thread::get_id();
        go.Wait({});
        for (MSG msg; !thread.peekMessage(&msg) || msg.message != 1;) {
        }
    }));
    const size_t before = LogLinesOfThisThread();
    thread.postThreadMessage(1);
    thread.postThreadMessage(2);
    EXPECT_EQ(LogLinesOfThisThread(), before);
    // Both messages are queued by now. The thread takes 1 and ends, leaving 2 to be logged at its
    // end.
    go.Set();
    thread.waitForSingleObject(60000);

    const std::string address = Format("%p", static_cast<void*>(&thread));
    std::vector<std::string> told;
    const std::vector<LogLine> lines = LogLines();
    for (const LogLine& line : std::span(lines).subspan(earlier)) {
        // From `message:1,...` the part before the first comma is kept; the address leaves out the
        // lines of other threads.
        if (line.text.starts_with("message:") && line.text.ends_with(",addr:" + address))
            told.push_back(line.text.substr(0, line.text.find(',')) + (line.thread == runner ? " by it" : ""));
    }
    EXPECT_EQ(told, (std::vector<std::string>{"message:1 by it", "message:2 by it"}));
}

} // namespace
} // namespace Qiv::Test
