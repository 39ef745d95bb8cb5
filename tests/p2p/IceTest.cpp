/*
 * Tests the text form of an ICE description and the session that picks a path between two agents.
 * The session tests run on one thread with fake time: what a session sends goes to Carry, which
 * drops it or hands it to the other agent 10 ms later, and Negotiate exchanges the descriptions
 * and lets a minute pass. Two fields, set before negotiating, decide whether the direct and the
 * relayed way work, and the agents record when and how they completed.
 */
#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/ice/CIceSession.h"

namespace Qiv::P2p {
namespace {

using enum CandidateType;

constexpr std::string_view kHead = "v=0\no=- 3414953978 3414953978 IN IP4 localhost\ns=ice\nt=0 0\n"
                                   "a=ice-ufrag:user\na=ice-pwd:word\nm=audio 9 RTP/AVP 0\nc=IN IP4 192.0.2.1\n";
// The foundation is a letter for the type and the base address in hexadecimal, here a000002 for
// 10.0.0.2. The priority is 126 * 2^24 + 65535 * 2^8 + 255 = 2130706431; reflexive candidates have
// 100 and relayed ones 0 in place of 126.
constexpr std::string_view kHostLine = "a=candidate:Ha000002 1 UDP 2130706431 10.0.0.2 5 typ host\n";

IceDescription Description(size_t hosts)
{
    IceDescription description{
        "user", "word", {MakeCandidate(ServerReflexive, At("198.51.100.7", 6), At("10.0.0.2", 5))}};
    for (size_t rank = 0; rank < hosts; ++rank) {
        const CAddress host = At(Format("10.0.0.%zu", 2 + rank), 5);
        description.candidates.push_back(MakeCandidate(Host, host, host, rank));
    }
    description.candidates.push_back(MakeCandidate(Relayed, At("192.0.2.1", 9), At("192.0.2.1", 9)));
    return description;
}

TEST(IceDescription, IsWrittenLineByLineAndReadBack)
{
    const std::string text = std::string(kHead) + "a=candidate:Sa000002 1 UDP 1694498815 198.51.100.7 6 typ srflx\n" +
                             std::string(kHostLine) + "a=candidate:Rc0000201 1 UDP 16777215 192.0.2.1 9 typ relay\n";
    EXPECT_EQ(WriteIceDescription(Description(1), 800), text);
    EXPECT_EQ(ReadIceDescription(text), Description(1));
}

TEST(IceDescription, LeavesOutTheWorstHostsUntilItFits)
{
    const auto written = [](size_t hosts, size_t room) {
        return ReadIceDescription(WriteIceDescription(Description(hosts), room).value_or(""));
    };
    const size_t sizeWithTwo = WriteIceDescription(Description(2), 800)->size();
    // Room is not the limit here: six hosts with the reflexive and the relayed candidate make
    // eight, and a text with nine is refused below.
    EXPECT_EQ(written(20, 2000), Description(6));
    EXPECT_EQ(written(20, sizeWithTwo), Description(2));
    EXPECT_EQ(written(20, sizeWithTwo - 1), Description(1));
    // Even without hosts the text needs 130 bytes for the head, 63 for the reflexive and 59 for
    // the relayed candidate, 252 in all.
    EXPECT_EQ(WriteIceDescription(Description(20), 200), std::nullopt);
}

TEST(IceDescription, CountsTheCandidatesOfValidTextsOnly)
{
    const std::string head(kHead);
    const std::string host(kHostLine);
    // Changes the first occurrence only. A text that does not occur makes replace throw, so a case
    // cannot silently test the unchanged description.
    const auto replaced = [&](std::string_view what, std::string_view with) {
        std::string text = head + host;
        return text.replace(text.find(what), what.size(), with);
    };
    std::string nine = head;
    for (int i = 0; i < 9; ++i)
        nine += host;

    // Reading stops at an empty line or at a second media line, so what follows may even be
    // broken. An unknown candidate type is passed over together with its bad address, while a bad
    // address in a=rtcp spoils the whole text. 257 would pass as component 1 if it were cut to 8
    // bits.
    const std::pair<std::string, size_t> cases[] = {
        {replaced("word\n", "word\r\n  "), 1},
        {replaced("10.0.0.2", "2001:db8::2"), 1},
        {head + host + "\n" + host, 1},
        {head + host + "m=video 1 RTP/AVP 0\n" + host + "a=candidate:broken\n", 1},
        {head + "a=candidate:f 1 UDP 1 nowhere 5 typ other\na\na=\na=x\n" + host, 1},
        {head + "a=rtcp:9 IN IP4 192.0.2.1\n" + host, 1},
        {head + "a=rtcp:9 IN IP4 nowhere\n" + host, 0},
        {replaced("typ host", "typ prflx"), 0},
        {replaced(" typ host", " typ"), 0},
        {replaced("c=IN IP4 192.0.2.1\n", ""), 0},
        {replaced("audio 9", "audio 0"), 0},
        {replaced("a=ice-pwd:word\n", ""), 0},
        {replaced("10.0.0.2", "10.0.0"), 0},
        {replaced(" 5 typ", " 65536 typ"), 0},
        {replaced(" 1 UDP", " 257 UDP"), 0},
        {replaced("word", std::string(79, 'w')), 1},
        {replaced("word", std::string(80, 'w')), 0},
        {replaced("Ha000002", std::string(32, 'f')), 0},
        {replaced("s=ice", std::string(256, 's')), 0},
        {nine, 0},
    };
    // A refused text counts as 0, just like a valid one without candidates.
    for (const auto& [text, count] : cases)
        EXPECT_EQ(ReadIceDescription(text).value_or(IceDescription()).candidates.size(), count) << text;
}

// Two agents, each with a host address and a relayed one, on a network where every packet takes 10 ms.
class IceSession : public testing::Test {
protected:
    struct Agent {
        CAddress host;
        CAddress relay;
        std::optional<CIceSession> session;
        int status = -1;
        int completedAt = -1;
        int packets = 0;
    };

    IceSession()
    {
        for (Agent* agent : {&m_a, &m_b}) {
            const auto complete = [this, agent](int status) {
                EXPECT_EQ(std::exchange(agent->status, status), -1);
                agent->completedAt = m_time.Milliseconds();
            };
            agent->session.emplace(m_time,
                                   std::vector{MakeCandidate(Host, agent->host, agent->host),
                                               MakeCandidate(Relayed, agent->relay, agent->relay)},
                                   At("192.0.2.1", 3478), agent == &m_a ? 2 : 1,
                                   CIceSession::Events{std::bind_front(&IceSession::Carry, this, agent), complete});
        }
    }

    // A packet counts as relayed if either end is a relay address, and the receiver then sees the
    // sender's relay as its source only if it was sent by that route. Packets to unknown addresses
    // are dropped, yet they are counted first, so a test can notice an answer to a stranger.
    void Carry(Agent* sender, Route route, const CAddress& to, ByteView packet)
    {
        Agent& receiver = sender == &m_a ? m_b : m_a;
        const CAddress from = route == Route::Relay ? sender->relay : sender->host;
        const bool isRelayed = route == Route::Relay || to == receiver.relay;
        ++sender->packets;
        if ((to == receiver.host || to == receiver.relay) &&
            (isRelayed ? m_bRelayWorks : m_time.Milliseconds() >= m_directFrom)) {
            // The view is valid only during the call, so the bytes are copied. Delivering later
            // also keeps one session from being entered while the other is still sending.
            m_time.Later(10ms, [&receiver, to, from, copy = ToBytes(packet)] {
                receiver.session->OnPacket(to == receiver.relay ? Route::Relay : Route::Direct, from, copy);
            });
        }
    }

    // The accepting side starts first, as its answer still has to travel.
    void Negotiate(const std::function<void(IceDescription&)>& editAnswer = [](IceDescription&) {})
    {
        m_b.session->Start(m_a.session->Local());
        // Longer than the 10 ms a packet travels, so checks sent by m_b in its first 5 ms reach
        // m_a before it has the answer.
        m_time.Pass(15ms);
        IceDescription answer = m_b.session->Local();
        editAnswer(answer);
        m_a.session->Start(answer);
        m_time.Pass(60s);
    }

    void ExpectBothConnected(bool relayed, int earliest, int latest)
    {
        for (const Agent* agent : {&m_a, &m_b}) {
            // Ends the helper on failure, before Selected is dereferenced without a pair.
            ASSERT_EQ(agent->status, 0);
            EXPECT_EQ(agent->session->Selected()->IsRelayed(), relayed);
            EXPECT_GE(agent->completedAt, earliest);
            EXPECT_LE(agent->completedAt, latest);
        }
        EXPECT_EQ(m_a.session->Selected()->remote.address, m_b.session->Selected()->local.address);
        EXPECT_EQ(m_b.session->Selected()->remote.address, m_a.session->Selected()->local.address);
        EXPECT_TRUE(m_a.session->IsControlling() && !m_b.session->IsControlling());
    }

    // Declared before the agents, so that it outlives their sessions, which are built on it.
    CFakeTime m_time;
    Agent m_a{At("10.0.0.1", 1), At("192.0.2.1", 1)};
    Agent m_b{At("10.0.0.2", 2), At("192.0.2.1", 2)};
    int m_directFrom = 0;
    bool m_bRelayWorks = true;
};

TEST_F(IceSession, SelectsADirectPairAtOnce)
{
    Negotiate();
    ExpectBothConnected(false, 0, 60);
}

TEST_F(IceSession, HoldsARelayedPairBackForASecond)
{
    m_directFrom = INT_MAX;
    Negotiate();
    ExpectBothConnected(true, 1000, 1150);
}

TEST_F(IceSession, PrefersADirectPairThatSucceedsWithinThatSecond)
{
    m_directFrom = 250;
    Negotiate();
    ExpectBothConnected(false, 300, 400);
}

TEST_F(IceSession, LearnsCandidatesFromChecksAndKnowsTheRelayServersHost)
{
    m_directFrom = INT_MAX;
    // Takes the relayed candidate out of the answer, so m_a can learn it only from a check that
    // arrives. It is known as relayed because its host is that of the relay server given to the
    // session, 192.0.2.1.
    Negotiate([](IceDescription& answer) { answer.candidates.pop_back(); });
    EXPECT_EQ(m_a.session->RemoteCandidates().back().address, m_b.relay);
    EXPECT_EQ(m_a.session->RemoteCandidates().back().type, Relayed);
}

TEST_F(IceSession, FailsWithoutAPath)
{
    m_directFrom = INT_MAX;
    m_bRelayWorks = false;
    Negotiate();
    EXPECT_EQ(std::pair(m_a.status, m_b.status), std::pair(+P2P_EICEFAILED, +P2P_EICEFAILED));
    // Counted from the start of m_b, so it includes the 15 ms before m_a began.
    EXPECT_NEAR(m_a.completedAt, 12750, 50);
}

TEST_F(IceSession, FailsWithTheWrongPassword)
{
    // Only the copy given to m_a is changed. m_b keeps its real password, and still both sides
    // have to fail.
    Negotiate([](IceDescription& answer) { answer.password = "guess"; });
    EXPECT_EQ(std::pair(m_a.status, m_b.status), std::pair(+P2P_EICEFAILED, +P2P_EICEFAILED));
}

TEST_F(IceSession, LearnsNothingFromAStrangerAndIgnoresSignalling)
{
    Negotiate();
    const CAddress stranger = At("203.0.113.1", 1);
    CStunMessage check(StunMethod::Binding);
    // The user name begins with the right ufrag, so the password alone decides: none and a wrong
    // one teach the session nothing, and the right one at the end makes the same stranger a
    // candidate.
    check.AddU32(StunAttr::Priority, 1).AddText(StunAttr::Username, m_a.session->Local().ufrag + ":x");
    m_a.session->OnPacket(Route::Direct, stranger, check.Encode());
    m_a.session->OnPacket(Route::Direct, stranger, check.Encode({"guess"}));
    EXPECT_FALSE(m_a.session->IsRemoteCandidate(stranger));

    const int before = m_a.packets;
    m_a.session->OnPacket(Route::Direct, stranger, CStunMessage(StunMethod::P2pConnect).Encode());
    EXPECT_EQ(m_a.packets, before);

    m_a.session->OnPacket(Route::Direct, stranger, check.Encode({m_a.session->Local().password}));
    EXPECT_TRUE(m_a.session->IsRemoteCandidate(stranger));
}

} // namespace
} // namespace Qiv::P2p
