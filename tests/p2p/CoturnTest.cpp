// Our STUN and TURN clients, judged by coturn.
#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/ice/CStunSocket.h"
#include "p2p/turn/CTurnSocket.h"
#include "support/CUndo.h"
#include "support/Files.h"

#include <future>

namespace Qiv::P2p {
namespace {

using namespace Qiv::Test;

// Runs the STUN and TURN clients against a real coturn on the loopback. The fixture starts one
// server for each test, and most TURN sessions reach it through a small front process, which is
// started first. Allocate and AllocateAt build a session, run the loop until it is ready or has
// ended, and return the outcome; ExpectRelayBothWays then sends data through the session that they
// left in m_turn. Ports are fixed, so two of these tests cannot run at once on the same network.
constexpr uint16_t kCoturnPort = 3478;
constexpr uint16_t kPeerPort = 5000;

// At `port`, before the coturn at `serverPort`.
struct CFront {
    CFront(bool useTcp, uint16_t port, uint16_t serverPort)
        : process(PeerCommand("turn_front.py",
                              {useTcp ? "tcp" : "udp", std::to_string(port), std::to_string(serverPort), "secret"}))
    {
        // Waits for a line from the script, so that no client connects before the front is up.
        process.ReadLine();
    }

    CChildProcess process;
};

class Coturn : public CLoopTest {
protected:
    void SetUp() override
    {
        m_coturn.emplace(CoturnCommand("main", kCoturnPort));
        ASSERT_TRUE(WaitUntil([] {
            const std::string sockets = RunCommand({"ss", "-Hltun"});
            return sockets.find("LISTEN") != std::string::npos && sockets.find("127.0.0.3:3479") != std::string::npos;
        }));
    }

    // The name keeps the log, pid and database files apart, so several servers can run beside each
    // other from one folder.
    Command CoturnCommand(const std::string& name, uint16_t port, Command more = {})
    {
        Command command{"turnserver",
                        "-n",
                        "--no-cli",
                        "--no-tls",
                        "--no-dtls",
                        "--relay-threads=0",
                        "--listening-port=" + std::to_string(port),
                        "--listening-ip=127.0.0.1",
                        "--listening-ip=127.0.0.3",
                        "--relay-ip=127.0.0.1",
                        "--allow-loopback-peers",
                        "--lt-cred-mech",
                        "--user=me:secret",
                        "--realm=coturn.test",
                        "--no-stdout-log",
                        "--simple-log",
                        "--log-file=" + m_folder / (name + ".log"),
                        "--pidfile=" + m_folder / (name + ".pid"),
                        "--db=" + m_folder / (name + ".db")};
        command.insert(command.end(), more.begin(), more.end());
        return command;
    }

    // Returns the outcome.
    int Allocate(bool useTcp, const char* password, bool throughFront = true)
    {
        m_turn.reset();
        // Each call uses a new port, the first being 4001, and so does not depend on the last
        // front having freed its own.
        ++m_frontPort;
        m_front.emplace(PeerCommand("turn_front.py", {useTcp ? "tcp" : "udp", std::to_string(m_frontPort),
                                                      std::to_string(kCoturnPort), "secret"}));
        m_front->ReadLine();
        return AllocateAt(throughFront ? m_frontPort : kCoturnPort, {"me", password, useTcp},
                          CallIdentity{true, 7, "peer"});
    }

    int AllocateAt(uint16_t port, const TurnAccount& account, std::optional<CallIdentity> call)
    {
        // The old session goes first: its events write to m_outcome and could otherwise set it
        // again after the reset.
        m_turn.reset();
        m_outcome.reset();
        m_turn.emplace(m_loop, CAddress::Loopback(port), account, std::move(call),
                       TurnEvents{.onReady = [this] { m_outcome = 0; },
                                  .onEnd = [this](int status) { m_outcome = status; },
                                  .onPeerData =
                                      [this](const CAddress& from, ByteView data) {
                                          // The bytes are copied because `data` is only a view.
                                          m_relayed = {from, ToBytes(data)};
                                      }});
        RunUntil([this] { return m_outcome.has_value(); });
        // Without any event before RunUntil gives up, the outcome is -1.
        return m_outcome.value_or(-1);
    }

    void ExpectRelayBothWays(const CWire& peer, const Bytes& data)
    {
        const CAddress peerAddress = CAddress::Loopback(kPeerPort);
        CTurnSession& session = m_turn->Session();

        // The server answers in order, so after this one it has seen to the requests before it.
        bool answered = false;
        // A Refresh serves as a marker: once it is answered, the Permit or BindChannel sent before
        // has taken effect, and data will not be dropped for want of it.
        session.Request(CStunMessage(StunMethod::Refresh),
                        [&](int status, const CStunMessage*) { answered = status == 0; });
        ASSERT_TRUE(RunUntil([&] { return answered; }));

        session.SendToPeer(peerAddress, data);
        EXPECT_EQ(Receive(peer), std::pair(session.RelayedAddress(), data));
        SendTo(peer, session.RelayedAddress(), data);
        EXPECT_TRUE(RunUntil([&] { return m_relayed == std::pair(peerAddress, data); }));
    }

    CTempDir m_folder;
    std::optional<CChildProcess> m_coturn;
    std::optional<CChildProcess> m_front;
    uint16_t m_frontPort = 4000;
    std::optional<int> m_outcome;
    std::pair<CAddress, Bytes> m_relayed;
    // Declared last and so destroyed first, while the servers and the members that its events
    // write to still exist.
    std::optional<CTurnSocket> m_turn;
};

TEST_F(Coturn, GivesTheMappedAddressOfASocketOnAPoolPort)
{
    RunCommand({"nft", "table ip t { chain c { type nat hook postrouting priority 100; "
                       "udp sport 20002 snat to 127.0.0.9:21000; }; }"});
    const CUndo unmapped({"nft", "delete table ip t"});
    // Occupies one of the two ports in the pool, so that the socket has to go on to the other.
    const CWire busy = CWire::Bind(20001, "0.0.0.0");
    CPortPool pool;
    pool.Put(20002);
    pool.Put(20001);
    pool.SetGatewayKnown(true);
    {
        std::optional<int> outcome;
        CStunSocket socket(m_loop, pool, CAddress::Loopback(kCoturnPort),
                           {.onMapped = [&](int status) { outcome = status; }});
        ASSERT_EQ(socket.Open(), 0);
        ASSERT_TRUE(RunUntil([&] { return outcome == 0; }));
        EXPECT_EQ(socket.Port(), 20002);
        EXPECT_EQ(socket.MappedAddress(), At("127.0.0.9", 21000));
    }
    // The socket has given its port back on leaving the block. The busy port was taken out and not
    // returned, so the pool is empty after one Take.
    EXPECT_EQ(pool.Take(), 20002);
    EXPECT_EQ(pool.Take(), std::nullopt);
}

TEST_F(Coturn, RelaysBothWaysOverUdpAndTcp)
{
    for (const bool useTcp : {false, true}) {
        SCOPED_TRACE(useTcp ? "TCP" : "UDP");
        ASSERT_EQ(Allocate(useTcp, "secret"), 0);
        const CWire peer = CWire::Bind(kPeerPort, "127.0.0.1");
        // A permission alone is enough for data to pass. The second round repeats the check with a
        // channel bound.
        m_turn->Session().Permit(CAddress::Loopback(kPeerPort));
        ExpectRelayBothWays(peer, RandomBytes(1357, 1));
        m_turn->Session().BindChannel(CAddress::Loopback(kPeerPort));
        // Another seed makes other data, since m_relayed still holds the last round's and would
        // match at once.
        ExpectRelayBothWays(peer, RandomBytes(1357, 2));
        // Channel data is padded to a multiple of four over TCP. Neither 1357 nor 18 is one, so
        // padding left in the data would show, for a long and a short packet.
        ExpectRelayBothWays(peer, RandomBytes(18, 3));
    }
}

// Two coturns that send every allocation elsewhere: one to the front at 4100, one to the front at 4101.
TEST_F(Coturn, FollowsOneRedirectAndNoMore)
{
    const CChildProcess toFirst(CoturnCommand("to-4100", 3500, {"--alternate-server=127.0.0.1:4100"}));
    const CChildProcess toSecond(CoturnCommand("to-4101", 3510, {"--alternate-server=127.0.0.1:4101"}));
    ASSERT_TRUE(WaitUntil([] {
        const std::string sockets = RunCommand({"ss", "-Hltun"});
        return sockets.find("127.0.0.3:3501") != std::string::npos &&
               sockets.find("127.0.0.3:3511") != std::string::npos;
    }));

    for (const bool useTcp : {false, true}) {
        // An allocation without a call identity is for signalling, one with it is for data; both
        // must treat redirects alike.
        for (const auto& call : {std::optional<CallIdentity>(), std::optional(CallIdentity{true, 7, "peer"})}) {
            SCOPED_TRACE(Format("%s, %s allocation", useTcp ? "TCP" : "UDP", call ? "data" : "signalling"));
            const TurnAccount account{"me", "secret", useTcp};
            {
                // The way is 4102 to the server at 3510, which redirects to 4101, and from there
                // to the main coturn, which grants the allocation.
                const CFront alternate(useTcp, 4101, kCoturnPort);
                const CFront redirecting(useTcp, 4102, 3510);
                ASSERT_EQ(AllocateAt(4102, account, call), 0);
                EXPECT_EQ(m_turn->Session().Server(), CAddress::Loopback(4101));
                const CWire peer = CWire::Bind(kPeerPort, "127.0.0.1");
                m_turn->Session().Permit(CAddress::Loopback(kPeerPort));
                ExpectRelayBothWays(peer, RandomBytes(1357, 1));
            }
            {
                // The server at 3500 names 4100, the very address the client is using, so
                // following it would lead round in a circle.
                const CFront redirectingBack(useTcp, 4100, 3500);
                EXPECT_EQ(AllocateAt(4100, account, call), 70018) << "to where it was";
            }
            {
                // The first redirect leads from 4102 to 4101, where the server at 3500 answers
                // with another one to 4100. That second one ends the session.
                const CFront redirectingAgain(useTcp, 4101, 3500);
                const CFront redirecting(useTcp, 4102, 3510);
                EXPECT_EQ(AllocateAt(4102, account, call), 70018) << "a second time";
            }
        }
    }
}

TEST_F(Coturn, RefusesAWrongPasswordAndTheP2pAttributes)
{
    // The last three digits are the STUN error code: 401 for a failed login, and below 420 for an
    // attribute the server does not know.
    EXPECT_EQ(Allocate(false, "wrong"), 370401);
    EXPECT_EQ(Allocate(true, "wrong"), 370401);
    // Without the front the request reaches coturn as the client wrote it, so its own attributes
    // are refused although the password is right.
    EXPECT_EQ(Allocate(false, "secret", false), 370420);
}

TEST_F(Coturn, FindsNoNatOnTheLoopback)
{
    using Outcome = std::promise<std::pair<int, int>>;
    Outcome outcome;
    // The lambda captures nothing, so that it can serve as a plain function pointer; the promise
    // reaches it through the user pointer.
    const auto done = [](int status, int type, void* promise) {
        static_cast<Outcome*>(promise)->set_value({status, type});
    };
    p2p_init(nullptr);
    const Deadline begun = Clock::now();
    // A result of 0 only means that the detection has begun. The answer comes through the
    // callback, and `outcome` has to live until then.
    EXPECT_EQ(p2p_nat_type_detect("localhost", kCoturnPort, done, &outcome), 0);
    EXPECT_EQ(outcome.get_future().get(), std::pair(0, +P2P_NAT_OPEN));
    EXPECT_GE(Clock::now() - begun, 1s);
    p2p_uninit();
}

} // namespace
} // namespace Qiv::P2p
