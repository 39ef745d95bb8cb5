// The local RDT proxy and its relays, over a session that the test plays.
#include "base/CByteWriter.h"
#include "base/CQivLog.h"
#include "sdk/net/I_Sock.h"
#include "sdk/nvr/proxy/CP2PProxy.h"
#include "support/Async.h"
#include "support/CWire.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qiv;
using namespace Qiv::Test;
using namespace QivSdk;
using namespace std::string_literals;

namespace {

// Channel ids count up from 0 and are never used again.
class CFakeSession : public IRdtSession {
public:
    int Connect(const std::string&, const std::stop_token& stop) override
    {
        std::unique_lock lock(m_mutex);
        return m_changed.Wait(lock, stop, kNever, [this] { return m_reachable; }) ? _SOCKET_OK : _SOCKET_USERQUIT;
    }

    int CreateChannels(int& controlRdt, int& mediaRdt, const std::stop_token& stop) override
    {
        CreateMediaChannel(controlRdt, stop);
        return CreateMediaChannel(mediaRdt, stop);
    }

    int CreateMediaChannel(int& rdt, const std::stop_token&) override
    {
        Change([&] { m_open.insert(rdt = m_nextId++); });
        return _SOCKET_OK;
    }

    void CloseChannel(int rdt) override
    {
        Change([&] { m_open.erase(rdt); });
    }
    void Close() override
    {
        Change([&] { m_open.clear(); });
    }

    int Send(int rdt, ByteView data) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_open.contains(rdt))
            return _SOCKET_ERROR;
        if (refusals > 0) {
            --refusals;
            return 0;
        }
        m_sent[rdt] += AsText(data);
        return static_cast<int>(data.size());
    }

    int Recv(int rdt, std::span<uint8_t> buffer, Deadline deadline, const std::stop_token& stop) override
    {
        std::unique_lock lock(m_mutex);
        std::string& coming = m_coming[rdt];
        m_changed.Wait(lock, stop, deadline, [&] { return !coming.empty() || !m_open.contains(rdt); });
        const size_t count =
            coming.copy(reinterpret_cast<char*>(buffer.data()), std::min<size_t>(buffer.size(), 70001));
        coming.erase(0, count);
        return m_open.contains(rdt) ? static_cast<int>(count) : _SOCKET_ERROR;
    }

    void SetReachable(bool reachable)
    {
        Change([&] { m_reachable = reachable; });
    }
    void Deliver(int rdt, const std::string& bytes)
    {
        Change([&] { m_coming[rdt] += bytes; });
    }

    std::string Sent(int rdt)
    {
        std::lock_guard lock(m_mutex);
        return m_sent[rdt];
    }

    bool AwaitChannels(const std::set<int>& ids)
    {
        return WaitUntil([&] {
            std::lock_guard lock(m_mutex);
            return m_open == ids;
        });
    }

    std::atomic<int> refusals = 0; // sends that find the queue full

private:
    void Change(const std::function<void()>& change)
    {
        std::lock_guard lock(m_mutex);
        change();
        m_changed.NotifyAll();
    }

    std::mutex m_mutex;
    CCondition m_changed;
    bool m_reachable = true;
    int m_nextId = 0;
    std::set<int> m_open;
    std::map<int, std::string> m_sent, m_coming;
};

std::string Frame(int type, int channel, const std::string& payload, int event = 0, std::optional<int> length = {})
{
    CByteWriter frame;
    frame.Append("QP2P").U32Le(length.value_or(payload.size())).U32Le(event).U8(type).U8(channel).Zeros(6);
    return std::string(AsText(frame.Append(payload).View()));
}

CWire Client(uint16_t port, const std::string& firstBytes)
{
    CWire client = CWire::Connect(port, "127.0.0.1", 65536);
    client.Send(firstBytes);
    return client;
}

const std::string kControlMagic = "SVRPUSH__CTRL\0"s;
const std::string kLiveMagic = "SVRPUSH_MEIDA\0"s;

std::string Announcement(char channel, const std::string& magic)
{
    return std::string{channel, 0, 0, 0} + magic;
}

class Proxy : public testing::Test {
protected:
    void SetUp() override
    {
        setLogLevel(0);
        EXPECT_EQ(proxy.QueryProxyPort(&controlPort, &mediaPort), 1);
        ASSERT_EQ(proxy.StartProxy("UID"), 0);
        ASSERT_EQ(proxy.QueryProxyPort(&controlPort, &mediaPort), 0);
    }

    bool AwaitSent(int rdt, const std::string& bytes)
    {
        return WaitUntil([&] { return session.Sent(rdt).find(bytes) != std::string::npos; });
    }

    // A client whose announcement has reached the recorder on that RDT channel.
    CWire AttachLive(int rdt, char channel)
    {
        CWire client = Client(mediaPort, Announcement(channel, kLiveMagic));
        EXPECT_TRUE(AwaitSent(rdt, Frame(1, channel, kLiveMagic)));
        return client;
    }

    CWire AttachControl(int rdt)
    {
        CWire client = Client(controlPort, Announcement(0, kControlMagic));
        EXPECT_TRUE(AwaitSent(rdt, Frame(0, 0, kControlMagic)));
        return client;
    }

    CFakeSession& session = *new CFakeSession;
    CP2PProxy proxy{std::unique_ptr<IRdtSession>(&session)};
    uint16_t controlPort = 0;
    uint16_t mediaPort = 0;
};

TEST_F(Proxy, StreamsAreKeptApartAndLoseNothing)
{
    EXPECT_EQ(controlPort / 10000, 1);
    EXPECT_EQ(mediaPort / 10000, 2);
    const auto control = AttachControl(0);
    EXPECT_TRUE(AwaitSent(0, Frame(6, 0, "")));
    const auto first = AttachLive(1, 3);
    const auto second = AttachLive(1, 4);

    session.refusals = 3;
    second.Send("waits for room");
    EXPECT_TRUE(AwaitSent(1, Frame(1, 4, "waits for room")));

    const std::string longest(AsText(RandomBytes(262124)));
    std::string rejected = Frame(1, 3, "byte 14");
    rejected[14] = 1;
    session.Deliver(1, std::string(300000, 'Q') + Frame(1, 3, "", 0, -1) + Frame(1, 3, "", 0, 262125) + rejected +
                           "QP2P" + Frame(1, 3, longest) + Frame(1, 9, "nobody's") + Frame(1, 4, "four") +
                           Frame(1, 3, "three"));
    session.Deliver(0, Frame(6, 0, "") + Frame(0, 0, "control"));
    EXPECT_TRUE(first.Read(longest.size() + 5) == longest + "three");
    EXPECT_EQ(second.Read(4), "four");
    EXPECT_EQ(control.Read(7), "control");

    session.Deliver(1, Frame(1, 3, "", -2) + Frame(1, 4, "goes on"));
    EXPECT_EQ(first.Read(), "");
    EXPECT_EQ(second.Read(7), "goes on");
}

TEST_F(Proxy, ABadClientIsClosedAndHoldsUpNoOther)
{
    const CWire silent = Client(mediaPort, "");
    const CWire slow = Client(mediaPort, Announcement(1, kLiveMagic).substr(0, 9));
    const CWire unknown = Client(mediaPort, Announcement(2, "SVRPUSH_OTHER\0"s));
    const auto deaf = AttachLive(1, 3);
    const auto good = AttachLive(1, 4);
    EXPECT_EQ(unknown.Read(), "");
    slow.Send(Announcement(1, kLiveMagic).substr(9));
    EXPECT_TRUE(AwaitSent(1, Frame(1, 1, kLiveMagic)));

    for (int i = 0; i < 50; ++i)
        session.Deliver(1, Frame(1, 3, std::string(200000, 'x')));
    session.Deliver(1, Frame(1, 4, "!"));
    EXPECT_EQ(RunOutOfTime(Start([&] { return good.Read(1) + silent.Read(); })), "!");
    EXPECT_LT(deaf.Read().size(), 50U * 200000);
    EXPECT_TRUE(session.AwaitChannels({0, 1}));
}

TEST_F(Proxy, TheMediaChannelIsMadeAgainWithinTheSession)
{
    const auto control = AttachControl(0);
    EXPECT_EQ(proxy.ProxyDisconnect(RDTTYPE_MEDIA), 0) << "which does nothing without a client";
    auto live = AttachLive(1, 0);

    session.CloseChannel(1);
    EXPECT_EQ(live.Read(), "");
    live = AttachLive(2, 0);
    EXPECT_TRUE(session.Sent(0).ends_with(Frame(7, 0, "")));

    EXPECT_EQ(proxy.ProxyDisconnect(RDTTYPE_MEDIA), 0);
    EXPECT_EQ(live.Read(), "");
    live = AttachLive(3, 0);
    EXPECT_TRUE(session.Sent(0).ends_with(Frame(7, 0, "") + Frame(7, 0, "")));
    EXPECT_TRUE(session.AwaitChannels({0, 3}));
    RDT_STATE states[2]{};
    proxy.QueryRdtState(&states[0], &states[1]);
    EXPECT_TRUE(states[0] == RDT_STATE_ATTACHED && states[1] == RDT_STATE_ATTACHED);
}

TEST_F(Proxy, EveryEndOfTheControlChannelMakesANewSession)
{
    const std::function<void(int rdt)> endings[] = {
        [&](int rdt) { session.CloseChannel(rdt); },
        [&](int rdt) { session.Deliver(rdt, Frame(0, 0, "", -2)); },
        [&](int) { proxy.ProxyDisconnect(RDTTYPE_CTRL); },
        [&](int) { proxy.StartProxy("UID"); },
        [&](int rdt) {
            RunOutOfTime(Start([&] { return session.AwaitChannels({rdt + 2, rdt + 3}); }));
        },
    };
    int rdt = 0;
    for (const auto& end : endings) {
        const auto control = AttachControl(rdt);
        const auto live = AttachLive(rdt + 1, 0);
        end(rdt);
        EXPECT_EQ(control.Read(), "");
        EXPECT_EQ(live.Read(), "");
        rdt += 2;
        EXPECT_TRUE(session.AwaitChannels({rdt, rdt + 1}));
    }
}

TEST_F(Proxy, ClientsWaitForASessionAndAStopDoesNot)
{
    session.SetReachable(false);
    proxy.StopProxy();
    EXPECT_EQ(proxy.ProxyDisconnect(RDTTYPE_CTRL), -1);
    ASSERT_EQ(proxy.StartProxy("UID"), 0);
    proxy.StopProxy();

    ASSERT_EQ(proxy.StartProxy("UID"), 0);
    proxy.QueryProxyPort(&controlPort, &mediaPort);
    Client(controlPort, Announcement(0, kControlMagic) + "gave up");
    const CWire patient = Client(controlPort, Announcement(0, kControlMagic) + "waited");
    session.SetReachable(true);
    EXPECT_TRUE(WaitUntil([&] { return (session.Sent(0) + session.Sent(2)).find("waited") != std::string::npos; }));
    EXPECT_EQ((session.Sent(0) + session.Sent(2)).find("gave up"), std::string::npos);
}

TEST(ProxyPort, PassesOverPortsThatAreTaken)
{
    // By the birthday bound, 400 draws from 10,000 ports all but surely meet a taken one.
    setLogLevel(0);
    std::vector<CProxyPort> ports(400);
    std::set<uint16_t> numbers;
    for (CProxyPort& port : ports) {
        ASSERT_TRUE(port.Open(10000));
        numbers.insert(port.Number());
    }
    EXPECT_EQ(numbers.size(), ports.size());
    EXPECT_TRUE(*numbers.begin() >= 10000 && *numbers.rbegin() < 20000);
}

} // namespace
