#include "p2p/stun/CNatTests.h"

#include "p2p/p2p.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr uint32_t kChangeHost = 4;
constexpr uint32_t kChangePort = 2;

} // namespace

CNatTests::CNatTests(CTimerQueue& timers, const CAddress& server, std::vector<CAddress> own, SendToFunction send,
                     Completion done)
    : m_client(timers, std::move(send)), m_server(server), m_own(std::move(own)), m_done(std::move(done))
{
    Test(m_server, 0, m_server, &CNatTests::AfterPlainTest);
}

void CNatTests::OnPacket(const CAddress& from, ByteView packet)
{
    if (const DecodedStun decoded = CStunMessage::Decode(packet); decoded.status == P2P_SUCCESS)
        m_client.OnResponse(from, decoded.message);
}

void CNatTests::Test(const CAddress& to, uint32_t change, const CAddress& answeredFrom, Step next)
{
    CStunMessage request(StunMethod::Binding);
    if (change != 0)
        request.AddU32(StunAttr::ChangeRequest, change);

    m_client.Request(request, to, {.otherSource = answeredFrom}, [this, next](int status, const CStunMessage* answer) {
        if (!answer)
            return (this->*next)(std::nullopt);
        if (status != P2P_SUCCESS || !answer->MappedAddress())
            return m_done(status != P2P_SUCCESS ? status : P2P_ESTUNMESSAGE, P2P_NAT_ERROR);
        if (!m_otherServer) {
            const bool isOld = answer->Has(StunAttr::ChangedAddress);
            m_otherServer =
                answer->Address(isOld ? StunAttr::ChangedAddress : StunAttr::OtherAddress).value_or(CAddress());
        }
        (this->*next)(answer->MappedAddress());
    });
}

void CNatTests::AfterPlainTest(const std::optional<CAddress>& mapped)
{
    if (!mapped)
        return m_done(P2P_SUCCESS, P2P_NAT_BLOCKED);
    if (!m_otherServer)
        return m_done(P2P_ENOTSUP, P2P_NAT_ERROR);
    m_mapped = *mapped;
    Test(m_server, kChangeHost | kChangePort, m_otherServer, &CNatTests::AfterOtherHostAnswered);
}

void CNatTests::AfterOtherHostAnswered(const std::optional<CAddress>& mapped)
{
    if (std::ranges::count(m_own, m_mapped) > 0)
        return m_done(P2P_SUCCESS, mapped ? P2P_NAT_OPEN : P2P_NAT_SYMMETRIC_FIREWALL);
    if (mapped)
        return m_done(P2P_SUCCESS, P2P_NAT_FULL_CONE);
    Test(m_otherServer, 0, m_otherServer, &CNatTests::AfterOtherHostAsked);
}

void CNatTests::AfterOtherHostAsked(const std::optional<CAddress>& mapped)
{
    if (!mapped)
        return m_done(P2P_ESTUNTIMEDOUT, P2P_NAT_ERROR);
    if (*mapped != m_mapped)
        return m_done(P2P_SUCCESS, P2P_NAT_SYMMETRIC);
    Test(m_server, kChangePort, m_server.WithPort(m_otherServer.Port()), &CNatTests::AfterOtherPortAnswered);
}

void CNatTests::AfterOtherPortAnswered(const std::optional<CAddress>& mapped)
{
    m_done(P2P_SUCCESS, mapped ? P2P_NAT_RESTRICTED : P2P_NAT_PORT_RESTRICTED);
}

} // namespace Qiv::P2p
