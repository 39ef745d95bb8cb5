#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/turn/CTurnSession.h"

namespace Qiv::P2p {
namespace {

// A session whose server is the test.
class TurnSession : public testing::Test {
protected:
    void Allocate(const std::optional<CallIdentity>& call = {}, bool useTcp = false)
    {
        m_session.emplace(
            m_time, m_server, TurnAccount{"me", "secret", useTcp},
            [this](const CAddress&, ByteView packet) { m_sent.push_back(ToBytes(packet)); },
            TurnEvents{.onReady = [] {},
                       .onEnd = [this](int status) { m_endStatus = status; },
                       .onSignal = [this](const CStunMessage&) { ++m_signals; }});
        m_session->Allocate(call);
        Reply(Challenge(kUnauthorized, "n1"));
        m_allocateRequest = m_sent.back();
        Reply(Last()
                  .Success()
                  .AddU32(StunAttr::Lifetime, 600)
                  .AddAddress(StunAttr::XorRelayedAddress, m_server.WithPort(9)));
        ASSERT_TRUE(m_session->IsReady());
        m_sent.clear();
    }

    CStunMessage Last() const { return CStunMessage::Decode(m_sent.back()).message; }
    void Reply(const CStunMessage& message) { m_session->OnPacket(m_server, message.Encode()); }

    CStunMessage Challenge(int code, const std::string& nonce) const
    {
        return Last().Error(code).AddText(StunAttr::Realm, "realm").AddText(StunAttr::Nonce, nonce);
    }

    // Whether a packet has this type, and its attributes begin with these bytes.
    static bool Is(const Bytes& packet, const char* type, const char* attributes)
    {
        return AsText(packet).starts_with(AsText(FromHex(type))) &&
               AsText(packet).substr(20).starts_with(AsText(FromHex(attributes)));
    }

    const CAddress m_server = At("192.0.2.1", 3478);
    CFakeTime m_time;
    std::vector<Bytes> m_sent;
    Bytes m_allocateRequest;
    int m_endStatus = 0;
    int m_signals = 0;
    std::optional<CTurnSession> m_session;
};

TEST_F(TurnSession, WritesTheSignallingAttributesInOrder)
{
    Allocate();
    EXPECT_TRUE(Is(m_allocateRequest, "0003", "00190004 11000000 00310004 00000001 8022"));
    const CallIdentity call{true, 7, "cam"};
    Allocate(call);
    EXPECT_TRUE(Is(m_allocateRequest, "0003",
                   "00190004 11000000 00310004 00000000 00350004 00000001 00340004 00000007 00330003 63616d00 8022"));

    EXPECT_TRUE(
        Is(ConnectRequest("me", call).Encode(), "1001", "00340004 00000007 00320002 6d650000 00330003 63616d00"));
    EXPECT_TRUE(Is(ReadConnectRequest(ConnectRequest("me", call))->answer.Encode(), "1101",
                   "00320003 63616d00 00330002 6d650000 00340004 00000007"));
    EXPECT_TRUE(Is(DestroyedReportRequest(7, "guid").Encode(), "1005",
                   "003b0004 ffffffff 00340004 00000007 00390004 67756964"));
    EXPECT_TRUE(
        Is(ReportRequest({call, 1500ms, SessionResult::Refused, "guid", 1, At("1.2.3.4", 5), At("::1", 6)}).Encode(),
           "1005",
           "00330003 63616d00 003a0004 000005dc 003b0004 fffffff9 00340004 00000007 00390004 67756964"
           "00380004 00000001 00360007 312e322e332e3400 00370005 5b3a3a315d000000"));
}

TEST_F(TurnSession, RefreshesEvery25SecondsAndRenewsPermissionsInTime)
{
    Allocate();
    m_session->Permit(At("198.51.100.1", 1));
    std::vector<int> refreshes;
    std::vector<int> permissions;
    for (; m_time.Milliseconds() <= 300'000; m_time.Pass(50ms)) {
        for (const Bytes& packet : std::exchange(m_sent, {})) {
            const CStunMessage request = CStunMessage::Decode(packet).message;
            (request.Method() == StunMethod::Refresh ? refreshes : permissions).push_back(m_time.Milliseconds() / 1000);
            Reply(request.Success().AddU32(StunAttr::Lifetime, 600));
        }
    }
    EXPECT_EQ(refreshes, std::vector({25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 275, 300}));
    EXPECT_EQ(permissions, std::vector({0, 274}));

    m_session.reset();
    EXPECT_EQ(Last().U32(StunAttr::Lifetime), 0U);
}

TEST_F(TurnSession, FollowsANewNonceThreeTimes)
{
    Allocate();
    int outcome = 0;
    m_session->Request(ExchangeRequest("text"), [&](int status, const CStunMessage*) { outcome = status; });
    for (const std::string nonce : {"n2", "n3", "n4"}) {
        Reply(Challenge(kStaleNonce, nonce));
        EXPECT_EQ(Last().Text(StunAttr::Nonce), nonce);
        EXPECT_TRUE(Last().IsSignedWith(LongTermKey("me", "realm", "secret")));
    }
    Reply(Challenge(kStaleNonce, "n5"));
    EXPECT_EQ(outcome, 370438);
}

TEST_F(TurnSession, RepeatsOnlySignallingOverTcpAndFailsItWhenTheServerGoes)
{
    Allocate({}, true);
    int outcome = 0;
    m_session->Permit(At("198.51.100.1", 1));
    m_session->Request(ExchangeRequest("text"), [&](int status, const CStunMessage*) { outcome = status; });
    m_time.Pass(1s);
    EXPECT_EQ(m_sent.size(), 1U + 4U);

    m_session->End(P2P_EEOF);
    EXPECT_EQ(std::pair(outcome, m_endStatus), std::pair(70016, 70016));
}

TEST_F(TurnSession, FillsARequestTo800BytesAndNoFurther)
{
    Allocate();
    const size_t room = m_session->RoomIn(ExchangeRequest(""));
    EXPECT_EQ(m_session->Request(ExchangeRequest(std::string(room, 'x'))), 0);
    EXPECT_EQ(m_sent.back().size(), 800U);
    EXPECT_EQ(m_session->Request(ExchangeRequest(std::string(room + 1, 'x'))), 70019);
}

TEST_F(TurnSession, TakesSignallingOnlyFromItsServer)
{
    Allocate();
    const Bytes disconnect = CStunMessage(StunMethod::P2pDisconnect).Encode();
    m_session->OnPacket(m_server.WithPort(3479), disconnect);
    EXPECT_EQ(m_signals, 0);
    m_session->OnPacket(m_server, disconnect);
    EXPECT_EQ(m_signals, 1);
    EXPECT_TRUE(m_sent.empty());
}

} // namespace
} // namespace Qiv::P2p
