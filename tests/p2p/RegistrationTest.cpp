// When a signalling allocation is tried again, against a server that the test plays.
#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/turn/CRegistration.h"

namespace Qiv::P2p {
namespace {

using Lines = std::vector<std::string>;

constexpr uint16_t kPort = 3478;

class Registration : public CLoopTest {
protected:
    void Start(bool useTcp = false)
    {
        m_registration.emplace(
            m_loop, ServerConfig{"127.0.0.1", kPort, AF_INET, {"me", "secret", useTcp}},
            CRegistration::Events{.onAttempt = [this](int status) { m_lines.push_back(Format("attempt %d", status)); },
                                  .onLost = [this](int status) { m_lines.push_back(Format("lost %d", status)); }});
    }

    // Answers the next request that is no repeat: with an error, or for code 0 with an allocation.
    void Answer(StunMethod expected, int code)
    {
        CStunMessage request;
        do {
            ASSERT_TRUE(RunUntil([this] { return m_server.IsReadable(); }));
            const auto [from, packet] = Receive(m_server);
            m_client = from;
            request = CStunMessage::Decode(packet).message;
        } while (request.TransactionId() == m_answered);
        m_answered = request.TransactionId();
        EXPECT_EQ(request.Method(), expected);

        CStunMessage granted = request.Success();
        granted.AddU32(StunAttr::Lifetime, 600).AddAddress(StunAttr::XorRelayedAddress, At("127.0.0.1", 9));
        SendTo(m_server, m_client, (code == 0 ? granted : request.Error(code)).Encode());
    }

    Lines NextReports()
    {
        RunUntil([this] { return !m_lines.empty(); });
        return std::exchange(m_lines, {});
    }

    const CWire m_server = CWire::Bind(kPort, "127.0.0.1");
    CAddress m_client;
    CStunMessage::Id m_answered{};
    Lines m_lines;
    std::optional<CRegistration> m_registration;
};

TEST_F(Registration, RetriesAMismatchUnreportedAndAFirstLossAtOnce)
{
    Start();
    Answer(StunMethod::Allocate, 437);
    Answer(StunMethod::Allocate, 0);
    EXPECT_EQ(NextReports(), Lines({"attempt 0"}));

    Clock::Advance(25s);
    Answer(StunMethod::Refresh, 437);
    Answer(StunMethod::Allocate, 508);
    EXPECT_EQ(NextReports(), Lines({"lost 370508"}));

    Clock::Advance(5s);
    Answer(StunMethod::Allocate, 0);
    EXPECT_EQ(NextReports(), Lines({"attempt 0"}));
}

TEST_F(Registration, GivesUpWhenTheServerEndsItForGood)
{
    Start();
    Answer(StunMethod::Allocate, 0);
    NextReports();
    Clock::Advance(25s);
    Answer(StunMethod::Refresh, 599);
    EXPECT_EQ(NextReports(), Lines({"lost 370201"}));
    EXPECT_EQ(m_loop.NextExpiry(), kNever);
}

TEST_F(Registration, ClosesAConnectThatHangsFor15Seconds)
{
    const auto isConnecting = [] { return !Qiv::Test::RunCommand({"ss", "-Htn", "state", "syn-sent"}).empty(); };
    const CWire listener = CWire::Listen(kPort, 0);
    const CWire fillsTheQueue = CWire::Connect(kPort);
    Start(true);
    ASSERT_TRUE(RunUntil(isConnecting));

    Clock::Advance(15s);
    EXPECT_EQ(NextReports(), Lines({"attempt 70018"}));
    EXPECT_FALSE(isConnecting());
}

} // namespace
} // namespace Qiv::P2p
