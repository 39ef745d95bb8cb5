#pragma once

#include "p2p/io/CAddress.h"
#include "p2p/io/CEventLoop.h"
#include "p2p/p2p.h"
#include "support/CWire.h"
#include "support/StandInP2p.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

namespace Qiv::P2p {

Bytes FromHex(std::string_view hex);
CAddress At(std::string_view host, uint16_t port);
void PrintTo(const CAddress& address, std::ostream* out);
std::string ThreadName();
// Of this process, counting the one that reads them.
size_t OpenDescriptors();
// Local and remote port of each TCP connection that this process holds.
std::vector<std::pair<uint16_t, uint16_t>> HeldTcpConnections();

// Time that passes only in Pass, with a network whose packets take as long as the test says.
class CFakeTime final : public CTimerQueue {
public:
    Deadline Now() const override { return m_now; }
    int Milliseconds() const { return static_cast<int>(m_now.time_since_epoch() / 1ms); }
    void Pass(Clock::duration span);
    void Later(Clock::duration delay, std::function<void()> action);

private:
    Deadline m_now;
    std::deque<CTimer> m_actions;
};

// Advances Qiv::Clock in steps, leaving real packets time to travel, until the condition holds.
bool AdvanceUntil(const std::function<bool()>& condition, Clock::duration step = 100ms);

using Qiv::Test::CWire;

// For a datagram socket.
void SendTo(const CWire& socket, const CAddress& to, ByteView datagram);
std::pair<CAddress, Bytes> Receive(const CWire& socket);

// A transport at the stand-in server that writes its callbacks down as lines, such as "connect 0".
class CUser {
public:
    explicit CUser(const char* name, const std::function<void(p2p_transport_cfg&, p2p_transport_cb&)>& adjust = {});
    ~CUser() { p2p_transport_destroy(m_transport); }

    operator p2p_transport*() const { return m_transport; } // NOLINT(google-explicit-constructor)

    // The next line; the second lets time run fast until it comes.
    std::string Next();
    std::string NextInTime();
    bool HasNews();

    // Of the last callback that had one.
    int ConnId();
    std::string Received();

    // Calls `callee`, and expects both sides to report the connection.
    int Call(const char* name, CUser& callee);

    // Runs inside each callback. Set it while none can come.
    std::function<void(const std::string& line)> onEvent;

private:
    static void Note(void* self, const std::string& line, int connId = 0);

    std::mutex m_mutex;
    std::deque<std::string> m_lines;
    std::string m_received;
    int m_connId = 0;
    p2p_transport* m_transport = nullptr;
};

// An event loop that turns on the test's own thread.
class CLoopTest : public testing::Test {
protected:
    bool RunUntil(const std::function<bool()>& condition);

    CEventLoop m_loop;
};

// Starts the library anew, keeping every line of its log down to the traces.
class CKeptLog {
public:
    CKeptLog();

    // Waits for lines of these senders and texts in this order, among others. A {name} in either stands for a word,
    // which must be the same wherever the name comes again, in this call and in later ones.
    testing::AssertionResult AwaitInOrder(const std::vector<std::pair<std::string, std::string>>& lines);
    void Bind(const std::string& name, const std::string& value) { m_names[name] = value; }

private:
    static void Keep(const char* line, int size);
    std::optional<size_t> Find(const std::string& sender, const std::string& text, size_t from);

    std::map<std::string, std::string> m_names;
};

// The library, running, and silent unless P2P_TEST_LOG is set.
class CLibraryTest : public testing::Test {
protected:
    CLibraryTest();
    ~CLibraryTest() override { p2p_uninit(); }
};

} // namespace Qiv::P2p
