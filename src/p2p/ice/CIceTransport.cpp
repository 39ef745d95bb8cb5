#include "p2p/ice/CIceTransport.h"

#include "p2p/io/Log.h"
#include "p2p/io/Random.h"
#include "p2p/io/Status.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr size_t kMaxHostCandidates = 64;

} // namespace

CIceTransport::CIceTransport(CEventLoop& loop, CPortPool& ports, const CAddress& server, TurnAccount account,
                             CallIdentity call, std::string logName, Events events)
    : m_loop(loop), m_server(server), m_account(std::move(account)), m_call(std::move(call)),
      m_logName(std::move(logName)), m_events(std::move(events)), m_allocateTimer(loop, [this] { Allocate(); }),
      m_direct(loop, ports, server,
               {.onMapped = [this](int status) { OnGathered(status); },
                .onDatagram = std::bind_front(&CIceTransport::OnPacket, this, Route::Direct)})
{}

int CIceTransport::Start()
{
    P2P_LOG("ice_strans", "[DomainName] TS_DomainName:%s  ****", m_server.HostText().c_str());
    const int status = m_direct.Open();
    if (status == P2P_SUCCESS)
        Allocate();
    return status;
}

void CIceTransport::Allocate()
{
    m_turn.emplace(m_loop, m_server, m_account, m_call,
                   TurnEvents{.onReady = [this] { OnGathered(P2P_SUCCESS); },
                              .onEnd = [this](int status) { OnAllocationEnded(status); },
                              .onSignal = [this](const CStunMessage& request) { OnSignal(request); },
                              .onPeerData = std::bind_front(&CIceTransport::OnPacket, this, Route::Relay)});
}

void CIceTransport::OnAllocationEnded(int status)
{
    P2P_LOG("ice_strans", "%s: %s", m_session ? "TURN refresh failed" : "TURN allocation failed",
            StatusText(status).c_str());
    if (m_session)
        m_events.onLost(status);
    else if (status == StunStatus(kAllocationMismatch))
        m_allocateTimer.Arm(kMismatchRetryDelay);
    else
        OnGathered(status);
}

// Called for each of the two sockets.
void CIceTransport::OnGathered(int status)
{
    if (status != P2P_SUCCESS)
        return m_events.onFailed(SessionResult::GatheringFailed, status);
    if (!m_direct.MappedAddress() || !Turn().IsReady())
        return;

    P2P_LOG("pj_ice_strans", "cb_on_ice_data_complete %p, op=%d, status=%d", static_cast<void*>(this), 0, P2P_SUCCESS);
    m_events.onGathered();
    P2P_LOG(m_logName.c_str(), "PJ_ICE_STRANS_OP_INIT call pj_ice_strans_init_ice");
    m_session.emplace(m_loop, LocalCandidates(), m_server, RandomNumber(),
                      CIceSession::Events{.send = std::bind_front(&CIceTransport::SendBy, this),
                                          .onComplete = [this](int result) { OnChecksComplete(result); }});
    P2P_LOG(m_logName.c_str(), "PJ_ICE_STRANS_OP_INIT pj_ice_strans_init_ice return %d", P2P_SUCCESS);
    if (m_call.initiative)
        SendOffer();
}

std::vector<Candidate> CIceTransport::LocalCandidates()
{
    std::vector<CAddress> hosts = InterfaceAddresses(m_server.Family());
    hosts.resize(std::min(hosts.size(), kMaxHostCandidates));
    for (CAddress& host : hosts)
        host = host.WithPort(m_direct.Port());

    // Without a NAT the mapped address is a host address, and the one that must not be left out for lack of room.
    const CAddress& mapped = m_direct.MappedAddress();
    std::vector<Candidate> candidates;
    if (const auto same = std::ranges::find(hosts, mapped); same != hosts.end())
        std::rotate(hosts.begin(), same, same + 1);
    else
        candidates.push_back(MakeCandidate(CandidateType::ServerReflexive, mapped, hosts.empty() ? mapped : hosts[0]));

    for (size_t rank = 0; rank < hosts.size(); ++rank)
        candidates.push_back(MakeCandidate(CandidateType::Host, hosts[rank], hosts[rank], rank));
    candidates.push_back(MakeCandidate(CandidateType::Relayed, Turn().RelayedAddress(), Turn().RelayedAddress()));
    return candidates;
}

// What fits a request fits an answer too, which has no credentials.
std::optional<std::string> CIceTransport::Description()
{
    return WriteIceDescription(m_session->Local(), Turn().RoomIn(ExchangeRequest("")));
}

void CIceTransport::SendOffer()
{
    const auto onAnswer = [this](int status, const CStunMessage* answer) {
        P2P_LOG("pj_ice_strans", "cb_on_p2p_exchange_info start %d %p", status, static_cast<void*>(this));
        if (status != P2P_SUCCESS)
            return m_events.onFailed(SessionResult::ExchangeFailed, status);
        auto remote = ReadIceDescription(answer->Text(StunAttr::P2pLocalInfo).value_or(""));
        if (!remote)
            return m_events.onFailed(SessionResult::ExchangeFailed, P2P_EICEDESCRIPTION);
        StartChecks(std::move(*remote));
    };
    const auto offer = Description();
    const int status = offer ? Turn().Request(ExchangeRequest(*offer), onAnswer) : P2P_ETOOSMALL;
    P2P_LOG(m_logName.c_str(), "PJ_ICE_STRANS_OP_INIT pj_ice_strans_p2p_exchange_info return %d", status);
    if (status != P2P_SUCCESS)
        m_events.onFailed(SessionResult::SetUpFailed, status);
}

// Before the candidates are gathered there is nothing to say; the caller repeats its offer.
void CIceTransport::OnSignal(const CStunMessage& request)
{
    if (!m_session) {
        if (request.Method() == StunMethod::P2pExchange)
            P2P_LOG("ice_strans_on_get_local_info", "ice_strans_on_get_local_info return PJ_SUCCESS");
        return;
    }
    const auto offer = request.Text(StunAttr::P2pLocalInfo);
    if (request.Method() == StunMethod::P2pDisconnect)
        m_events.onLost(P2P_EEOF);
    else if (request.Method() == StunMethod::P2pExchange && offer)
        AnswerOffer(request, *offer);
}

void CIceTransport::AnswerOffer(const CStunMessage& request, std::string_view offer)
{
    auto remote = ReadIceDescription(offer);
    const auto answer = Description();
    P2P_LOG("ice_strans_on_get_local_info", "ice_strans_on_get_local_info pj_ice_get_local_info %d",
            answer ? static_cast<int>(answer->size()) : -P2P_ETOOSMALL);
    if (remote && answer) {
        Turn().Respond(request.Success().AddText(StunAttr::P2pLocalInfo, *answer));
        return StartChecks(std::move(*remote));
    }
    Turn().Respond(request.Error(remote ? kServerError : kBadRequest));
    if (!m_session->IsStarted())
        m_events.onFailed(SessionResult::ExchangeFailed, remote ? P2P_ETOOSMALL : P2P_EICEDESCRIPTION);
}

void CIceTransport::StartChecks(IceDescription remote)
{
    if (m_session->IsStarted())
        return;
    for (const Candidate& candidate : remote.candidates)
        Turn().Permit(candidate.address);
    P2P_LOG("pj_ice_strans", "cb_on_ice_data_complete %p, op=%d, status=%d", static_cast<void*>(this), 3, P2P_SUCCESS);
    m_session->Start(std::move(remote));
}

void CIceTransport::OnChecksComplete(int status)
{
    if (status != P2P_SUCCESS)
        return m_events.onFailed(SessionResult::NegotiationFailed, status);

    const CandidatePair& pair = *m_session->Selected();
    if (pair.local.IsRelayed()) {
        Turn().BindChannel(pair.remote.address);
    } else if (!pair.IsRelayed()) {
        Turn().Request(CStunMessage(StunMethod::P2pCloseRelayed), [](int, const CStunMessage* response) {
            if (response)
                P2P_LOG("turn_session", "Unexpected STUN %s response", StunMethodName(response->Method()));
        });
    }
    m_events.onConnected(pair);
}

int CIceTransport::Send(ByteView datagram)
{
    if (!m_session || !m_session->Selected())
        return P2P_EGONE;
    const CandidatePair& pair = *m_session->Selected();
    SendBy(pair.local.IsRelayed() ? Route::Relay : Route::Direct, pair.remote.address, datagram);
    return P2P_SUCCESS;
}

void CIceTransport::SendBy(Route route, const CAddress& to, ByteView packet)
{
    if (route == Route::Relay)
        Turn().SendToPeer(to, packet);
    else
        m_direct.SendTo(to, packet);
}

// The two sides need not select the same pair, so any of the peer's candidates may send.
void CIceTransport::OnPacket(Route route, const CAddress& from, ByteView packet)
{
    if (!m_session)
        return;
    if (CStunMessage::MayBeStun(packet))
        m_session->OnPacket(route, from, packet);
    else if (m_session->IsRemoteCandidate(from))
        m_events.onDatagram(from, packet);
}

CAddress CIceTransport::LocalPublicAddress() const
{
    return m_session ? PublicAddress(m_session->Local().candidates) : CAddress();
}

CAddress CIceTransport::RemotePublicAddress() const
{
    return m_session ? PublicAddress(m_session->RemoteCandidates()) : CAddress();
}

} // namespace Qiv::P2p
