// The tunnel against a peer that the test plays, message by message.
#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/tunnel/CTunnel.h"
#include "support/CUndo.h"
#include "support/Files.h"

#include <future>

namespace Qiv::P2p {
namespace {

using namespace Qiv::Test;
using Lines = std::vector<std::string>;

std::string Describe(const TunnelMessage& message)
{
    return Format("%d/%d %d ", message.key.proxy, message.key.socket, static_cast<int>(message.command))
        .append(AsText(message.payload));
}

TEST(TunnelParser, FindsTheMessagesHoweverTheStreamIsCut)
{
    const Bytes stream =
        FromHex("c350 0001 0003 00000003 616263  c350 0002 0002 00000000  0000 0000 0005 00000002 7879");
    for (size_t size = 1; size <= stream.size(); ++size) {
        Lines lines;
        std::string userData;
        CTunnelParser parser([&](const TunnelMessage& message) {
            if (message.command == TunnelCommand::UserData)
                userData += AsText(message.payload);
            else
                lines.push_back(Describe(message));
        });
        for (size_t at = 0; at < stream.size(); at += size)
            ASSERT_TRUE(parser.Feed(ByteView(stream).subspan(at, std::min(size, stream.size() - at))));
        EXPECT_EQ(lines, Lines({"50000/1 3 abc", "50000/2 2 "}));
        EXPECT_EQ(userData, "xy");
    }
}

class Tunnel : public CLoopTest {
protected:
    void Open(const std::optional<std::string>& service)
    {
        m_tunnel.emplace(m_loop, service,
                         CTunnel::Events{.send = [this](ByteView datagram) { Carry(true, datagram); },
                                         .onUserData = [this](ByteView) { m_bHeardUserData = true; },
                                         .onServiceConnected = [](uint16_t) {},
                                         .onResume = [] {},
                                         .onClosed = [this] { m_bClosed = true; }});
    }

    void Carry(bool toPeer, ByteView datagram)
    {
        m_inFlight.emplace_back(toPeer, ToBytes(datagram));
        m_carryTimer.Arm(0s);
    }

    void Deliver()
    {
        for (const auto& [toPeer, datagram] : std::exchange(m_inFlight, {}))
            toPeer ? m_peer.OnDatagram(datagram) : m_tunnel->OnDatagram(datagram);
        for (Bytes buffer(65536); const size_t count = m_peer.Read(buffer);)
            m_parser.Feed(ByteView(buffer).first(count));
    }

    void Say(uint16_t socket, int command, std::string_view payload = {}, uint16_t proxy = 20000)
    {
        m_peer.Send(FromHex(Format("%04x %04x %04x %08zx", proxy, socket, command, payload.size())));
        m_peer.Send(AsBytes(payload));
    }

    // Reads while the loop turns.
    std::string ReadFrom(const CWire& client, size_t count = std::string::npos)
    {
        auto read = std::async(std::launch::async, [&] { return client.Read(count); });
        RunUntil([&] { return read.wait_for(0s) == std::future_status::ready; });
        return read.get();
    }

    Lines Hear(size_t count)
    {
        RunUntil([&] { return m_heard.size() >= count; });
        return std::exchange(m_heard, {});
    }

    // A client of the listener on port 20000, which the peer has connected.
    CWire Client()
    {
        Open(std::nullopt);
        m_tunnel->Listen(20000, m_port);
        CWire client = CWire::Connect(m_port);
        EXPECT_EQ(Hear(1), Lines({"20000/0 1 \x4e\x20"}));
        return client;
    }

    // Sends more than the system's buffers hold to a client that does not read, then closes. Returns what was sent.
    std::string SayMuchAndClose()
    {
        const std::string data(AsText(RandomBytes(24 * 8192)));
        Say(0, 4);
        for (size_t at = 0; at < data.size(); at += 8192)
            Say(0, 3, data.substr(at, 8192));
        Say(0, 2);
        Say(9, 5, "the end");
        RunUntil([&] { return m_bHeardUserData; });
        return data;
    }

    uint16_t m_port = 0; // of the listener
    Lines m_heard;
    bool m_bClosed = false;
    bool m_bHeardUserData = false;
    std::vector<std::pair<bool, Bytes>> m_inFlight;
    CTimer m_carryTimer{m_loop, [this] { Deliver(); }};
    // A resume under no connection says that the tunnel keeps half-closed connections. A peer built without them, which
    // the test plays unless it says the same, ignores it.
    bool m_bHeardHalfCloses = false;
    CTunnelParser m_parser{[this](const TunnelMessage& message) {
        if (message.key == TunnelKey{} && message.command == TunnelCommand::Resume)
            m_bHeardHalfCloses = true;
        else
            m_heard.push_back(Describe(message));
    }};
    CStreamEndpoint m_peer{m_loop, {[this](ByteView datagram) { Carry(false, datagram); }, [] {}, [] {}, [] {}}};
    std::optional<CTunnel> m_tunnel;
};

TEST_F(Tunnel, KeepsWhatAClientWroteBeforeThePeerWasConnected)
{
    CWire client = Client();
    client.Send("early");
    client.Close();
    Say(0, 4);
    Say(0, 3, "to a client that has gone");
    EXPECT_EQ(Hear(2), Lines({"20000/0 3 early", "20000/0 2 "}));
}

// A connect under a key that still names a connection is turned away, and that connection goes on.
TEST_F(Tunnel, OpensNothingForABadOrRepeatedConnect)
{
    const CWire service = CWire::Listen(0x4e21);
    Open("localhost");
    Say(1, 1, "\x4e");
    EXPECT_EQ(Hear(1), Lines({"20000/1 2 "}));

    Say(2, 1, "\x4e\x21");
    EXPECT_EQ(Hear(1), Lines({"20000/2 4 "}));
    const CWire served = service.Accept();
    Say(2, 1, "\x4e\x21");
    EXPECT_EQ(Hear(1), Lines({"20000/2 2 "}));
    Say(3, 1, "\x4e\x22");
    EXPECT_EQ(Hear(1), Lines({"20000/3 2 "}));
    EXPECT_FALSE(service.IsReadable());
    served.Send("still there");
    EXPECT_EQ(Hear(1), Lines({"20000/2 3 still there"}));
}

// The clients of a listener made again on the same port get new keys. Under a key whose connection the peer has not
// yet confirmed, its data, pauses and aborts belong to an earlier connection, and are dropped.
TEST_F(Tunnel, KeepsTheKeysOfARemadeListenerApart)
{
    const CWire first = Client();
    m_tunnel->StopListening(20000);
    EXPECT_EQ(Hear(1), Lines({"20000/0 2 \x01"}));
    m_tunnel->Listen(20000, m_port);
    const CWire client = CWire::Connect(m_port);
    EXPECT_EQ(Hear(1), Lines({"20000/1 1 \x4e\x20"}));

    Say(1, 3, "STALE");
    Say(1, 6);
    Say(1, 2, "\x01");
    Say(1, 4);
    Say(1, 3, "fresh");
    auto answer = std::async(std::launch::async, [&] { return client.Read(5); });
    RunUntil([&] { return answer.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(answer.get(), "fresh");
    client.Send("request");
    EXPECT_EQ(Hear(1), Lines({"20000/1 3 request"}));
}

TEST_F(Tunnel, LetsNoDeviceOpenAPortOfTheCaller)
{
    const CWire service = CWire::Listen(0x4e21);
    const CWire client = Client();
    Say(5, 1, "\x4e\x21");
    Say(0, 2);
    EXPECT_TRUE(RunUntil([&] { return client.IsReadable(); }));
    EXPECT_FALSE(service.IsReadable());
}

TEST_F(Tunnel, EndsAtAnImpossibleLength)
{
    Open(std::nullopt);
    m_peer.Send(FromHex("4e20 0000 0003 00002001"));
    EXPECT_TRUE(RunUntil([&] { return m_bClosed; }));
}

TEST_F(Tunnel, ClosesAClientWhoseBytesTheStreamRefuses)
{
    const CWire client = Client();
    Say(0, 4);
    client.Send("one");
    Hear(1);
    m_tunnel->Close();
    client.Send("two");
    EXPECT_TRUE(RunUntil([&] { return client.IsReadable(); }));
    EXPECT_EQ(client.Read(), "");
}

class ClosingTunnel : public Tunnel {
protected:
    void PassSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            Clock::Advance(1s);
            const Deadline settled = After(10ms);
            RunUntil([&] { return Clock::now() > settled; });
        }
    }

    const CSmallTcpBuffers m_smallBuffers;
};

// Each connection is paced on its own: a client that reads nothing pauses its own connection at the peer, and the
// peer's pause holds one client, not its neighbour.
TEST_F(ClosingTunnel, PacesEachConnectionOnItsOwn)
{
    const CWire slow = Client();
    Say(0, 4);
    const std::string data(AsText(RandomBytes(24 * 8192)));
    for (size_t at = 0; at < data.size(); at += 8192)
        Say(0, 3, data.substr(at, 8192));
    EXPECT_EQ(Hear(1), Lines({"20000/0 6 "}));
    auto whole = std::async(std::launch::async, [&] { return slow.Read(data.size()); });
    EXPECT_EQ(Hear(1), Lines({"20000/0 7 "}));
    RunUntil([&] { return whole.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(whole.get() == data);

    Say(0, 6);
    Say(0, 5, "the pause has come");
    RunUntil([&] { return m_bHeardUserData; });
    slow.Send("held");
    const CWire other = CWire::Connect(m_port);
    EXPECT_EQ(Hear(1), Lines({"20000/1 1 \x4e\x20"}));
    Say(1, 4);
    other.Send("goes by");
    EXPECT_EQ(Hear(1), Lines({"20000/1 3 goes by"}));
    Say(0, 7);
    EXPECT_EQ(Hear(1), Lines({"20000/0 3 held"}));

    m_tunnel->StopListening(20000);
    EXPECT_EQ(Hear(2), Lines({"20000/0 2 \x01", "20000/1 2 \x01"})) << "aborted";
}

TEST_F(ClosingTunnel, RefusesAConnectForAKeyThatStillDrains)
{
    const CWire service = CWire::Listen(0x4e21);
    Open("localhost");
    Say(2, 1, "\x4e\x21");
    EXPECT_EQ(Hear(1), Lines({"20000/2 4 "}));
    const CWire served = service.Accept();
    const std::string data(AsText(RandomBytes(24 * 8192)));
    for (size_t at = 0; at < data.size(); at += 8192)
        Say(2, 3, data.substr(at, 8192));
    Say(2, 2);
    Say(2, 1, "\x4e\x21");
    EXPECT_TRUE(RunUntil([&] { return std::ranges::count(m_heard, "20000/2 2 ") == 1; }));
    auto whole = std::async(std::launch::async, [&] { return served.Read(data.size()); });
    RunUntil([&] { return whole.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(whole.get() == data) << "the draining connection goes on";
    EXPECT_FALSE(service.IsReadable());
}

TEST_F(ClosingTunnel, WaitsForAReaderThatIsSlow)
{
    const CWire client = Client();
    const std::string data = SayMuchAndClose();
    std::string received;
    for (int i = 0; i < 4; ++i) {
        PassSeconds(2);
        auto piece = std::async(std::launch::async, [&] { return client.Read(data.size() / 4); });
        RunUntil([&] { return piece.wait_for(0s) == std::future_status::ready; });
        received += piece.get();
    }
    EXPECT_TRUE(received == data) << received.size();
    EXPECT_EQ(client.Read(), "");
}

// The peer is told, as it may wait for this end's close.
TEST_F(ClosingTunnel, GivesUpOnAReaderThatTakesNothing)
{
    const CWire client = Client();
    const std::string data = SayMuchAndClose();
    PassSeconds(6);
    EXPECT_EQ(Hear(2), Lines({"20000/0 6 ", "20000/0 2 \x01"}));
    EXPECT_LT(client.Read().size(), data.size());
}

// A half-closed connection ends once the peer has said nothing of it for 30 s.
TEST_F(ClosingTunnel, GivesUpOnAPeerThatNeverEnds)
{
    const CWire client = Client();
    EXPECT_TRUE(m_bHeardHalfCloses) << "the caller says that it keeps half-closed ones";
    Say(0, 7, {}, 0);
    Say(0, 4);
    ::shutdown(client.Fd(), SHUT_WR);
    EXPECT_EQ(Hear(1), Lines({"20000/0 2 "}));
    PassSeconds(20);
    Say(0, 3, "late");
    EXPECT_EQ(ReadFrom(client, 4), "late");
    PassSeconds(20);
    EXPECT_TRUE(m_heard.empty());
    PassSeconds(11);
    EXPECT_EQ(Hear(1), Lines({"20000/0 2 \x01"}));
    EXPECT_EQ(ReadFrom(client), "");
}

// A device built without half-closed connections sends nothing when its end closes, and takes a close as the end of
// both directions: a client that closes, or only shuts down its sending side, is closed at once, and nothing is kept.
TEST_F(Tunnel, EndsAtOnceWithAPeerThatKeepsNoHalfClose)
{
    Client().Close();
    Say(0, 4);
    EXPECT_EQ(Hear(1), Lines({"20000/0 2 "}));
    const size_t descriptors = OpenDescriptors();
    for (uint16_t socket = 1; socket <= 64; ++socket) {
        CWire client = CWire::Connect(m_port);
        EXPECT_EQ(Hear(1), Lines({Format("20000/%d 1 \x4e\x20", socket)}));
        Say(socket, 4);
        Say(socket, 3, "answer");
        EXPECT_EQ(ReadFrom(client, 6), "answer");
        client.Close();
        EXPECT_EQ(Hear(1), Lines({Format("20000/%d 2 ", socket)}));
    }
    EXPECT_TRUE(RunUntil([&] { return OpenDescriptors() <= descriptors; })) << OpenDescriptors() - descriptors;

    const CWire client = CWire::Connect(m_port);
    Hear(1);
    Say(65, 4);
    ::shutdown(client.Fd(), SHUT_WR);
    EXPECT_EQ(Hear(1), Lines({"20000/65 2 "}));
    EXPECT_EQ(ReadFrom(client), "");
}

} // namespace
} // namespace Qiv::P2p
