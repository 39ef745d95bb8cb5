#include "p2p/ice/CIceSession.h"

#include "base/Text.h"
#include "p2p/io/Log.h"
#include "p2p/io/Random.h"
#include "p2p/io/Status.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "ice_session";

constexpr auto kPace = 20ms;
constexpr auto kRelayedDelay = 1s;
constexpr auto kNominationTimeout = 10s;
constexpr size_t kCredentialLength = 8;
constexpr size_t kMaxRemoteCandidates = 16;
constexpr size_t kMaxEarlyChecks = 32;

// Bounds what a peer can set off, by role conflicts or by checks of its own.
constexpr int kMaxAttempts = 8;

} // namespace

CIceSession::CIceSession(CTimerQueue& timers, std::vector<Candidate> local, const CAddress& relayServer,
                         uint64_t tieBreaker, Events events)
    : m_local{RandomText(kCredentialLength), RandomText(kCredentialLength), std::move(local)},
      m_relayServer(relayServer), m_tieBreaker(tieBreaker), m_events(std::move(events)),
      m_directClient(timers, std::bind_front(m_events.send, Route::Direct)),
      m_relayClient(timers, std::bind_front(m_events.send, Route::Relay)),
      m_paceTimer(timers, [this] { SendNextCheck(); }),
      m_nominationTimer(timers, [this] { Complete(BestNominated()); }),
      m_relayedDelayTimer(timers,
                          [this] {
                              P2P_LOG(kSender, "ICE session on_relayed_deley_timer");
                              P2P_LOG(kSender, "ICE session on_ice_complete RELAYED_DELAY_DONE");
                              Complete(BestNominated());
                          }),
      m_reportTimer(timers, [this] { m_events.onComplete(m_selected ? P2P_SUCCESS : P2P_EICEFAILED); })
{}

CIceSession::~CIceSession()
{
    P2P_LOG("ice_session.c", "ICE session %p destroyed", static_cast<void*>(this));
}

void CIceSession::Start(IceDescription remote)
{
    m_remote = std::move(remote);
    m_bStarted = true;
    for (const Candidate& candidate : m_remote.candidates) {
        FindOrAddCheck(Route::Direct, candidate);
        FindOrAddCheck(Route::Relay, candidate);
    }
    for (const IncomingCheck& incoming : std::exchange(m_early, {}))
        TakeUp(incoming);
    SendNextCheck();
    Evaluate();
}

bool CIceSession::IsRemoteCandidate(const CAddress& address) const
{
    return std::ranges::count(m_remote.candidates, address, &Candidate::address) > 0;
}

// RFC 5245, 5.7.2.
uint64_t CIceSession::Priority(const Check& check) const
{
    const uint64_t controlling = (m_bControlling ? check.pair.local : check.pair.remote).priority;
    const uint64_t controlled = (m_bControlling ? check.pair.remote : check.pair.local).priority;
    return (std::min(controlling, controlled) << 32) + 2 * std::max(controlling, controlled) +
           (controlling > controlled);
}

// The system picks the source address of the direct socket, so one check there stands for all its candidates.
CIceSession::Check* CIceSession::FindOrAddCheck(Route route, const Candidate& remote)
{
    for (Check& check : m_checks) {
        if (check.route == route && check.pair.remote.address == remote.address)
            return &check;
    }
    const CandidateType type = route == Route::Relay ? CandidateType::Relayed : CandidateType::Host;
    const auto local = std::ranges::find(m_local.candidates, type, &Candidate::type);
    if (local == m_local.candidates.end() || local->address.Family() != remote.address.Family())
        return nullptr;
    return &m_checks.emplace_back(Check{route, {*local, remote}});
}

void CIceSession::SendNextCheck()
{
    Check* next = nullptr;
    for (Check& check : m_checks) {
        if (check.state == CheckState::Waiting && (!next || Priority(check) > Priority(*next)))
            next = &check;
    }
    if (next && !m_bComplete) {
        SendCheck(*next);
        m_paceTimer.Arm(kPace);
    }
}

void CIceSession::SendCheck(Check& check)
{
    if (++check.attempts > kMaxAttempts) {
        check.state = CheckState::Failed;
        return;
    }

    CStunMessage request(StunMethod::Binding);
    request.AddU32(StunAttr::Priority, CandidatePriority(CandidateType::PeerReflexive));
    request.AddU64(m_bControlling ? StunAttr::IceControlling : StunAttr::IceControlled, m_tieBreaker);
    if (m_bControlling)
        request.Add(StunAttr::UseCandidate);
    request.AddText(StunAttr::Username, m_remote.ufrag + ':' + m_local.ufrag);

    check.state = CheckState::InProgress;
    check.transaction = request.TransactionId();
    Client(check.route)
        .Request(request, check.pair.remote.address, {.seal = {m_remote.password, true}, .needsSignedSuccess = true},
                 std::bind_front(&CIceSession::OnCheckAnswered, this, std::ref(check), m_bControlling));
}

void CIceSession::OnCheckAnswered(Check& check, bool wasControlling, int status, const CStunMessage* response)
{
    const auto mapped = status == P2P_SUCCESS ? response->MappedAddress() : std::nullopt;
    if (status == StunStatus(kRoleConflict)) {
        m_bControlling = !wasControlling;
        SendCheck(check);
    } else if (!mapped) {
        check.state = CheckState::Failed;
    } else {
        check.state = CheckState::Succeeded;
        check.nominated |= wasControlling;
        if (check.pair.IsRelayed()) // Its success prunes no other check.
            P2P_LOG(kSender, "ICE session update_cliet_status %d", m_relayedDelayTimer.IsArmed() ? 1 : 0);
        if (check.route == Route::Direct) {
            const auto known = std::ranges::find(m_local.candidates, *mapped, &Candidate::address);
            check.pair.local = known != m_local.candidates.end() && !known->IsRelayed()
                                   ? *known
                                   : MakeCandidate(CandidateType::PeerReflexive, *mapped, check.pair.local.address);
        }
    }
    Evaluate();
}

void CIceSession::OnPacket(Route route, const CAddress& from, ByteView packet)
{
    const auto [status, message, refusal] = CStunMessage::Decode(packet);
    if (message.Method() != StunMethod::Binding)
        return;
    if (refusal)
        return m_events.send(route, from, refusal->Encode({.fingerprint = true}));
    if (status != P2P_SUCCESS || message.Class() == StunClass::Indication)
        return;
    if (message.IsResponse()) {
        Client(route).OnResponse(from, message);
        return;
    }

    const CStunMessage answer = Answer(from, message);
    const bool isTrusted = answer.Status() == P2P_SUCCESS || answer.Status() == StunStatus(kRoleConflict);
    m_events.send(route, from, answer.Encode({isTrusted ? m_local.password : "", true}));
    if (answer.Status() == P2P_SUCCESS)
        TakeUp({route, from, *message.U32(StunAttr::Priority), message.Has(StunAttr::UseCandidate)});
}

CStunMessage CIceSession::Answer(const CAddress& from, const CStunMessage& request)
{
    const auto user = request.Text(StunAttr::Username);
    if (!user || !request.Has(StunAttr::MessageIntegrity) || !request.Has(StunAttr::Priority))
        return request.Error(kBadRequest);
    if (!user->starts_with(m_local.ufrag + ':') || !request.IsSignedWith(m_local.password))
        return request.Error(kUnauthorized);
    if (KeepsRoleAgainst(request))
        return request.Error(kRoleConflict);
    return request.Success().AddAddress(StunAttr::XorMappedAddress, from);
}

// When both claim the same role, the larger tie-breaker controls. True when it is the peer that has to change.
bool CIceSession::KeepsRoleAgainst(const CStunMessage& request)
{
    const auto rival = request.U64(m_bControlling ? StunAttr::IceControlling : StunAttr::IceControlled);
    if (!rival)
        return false;
    const bool shouldControl = m_tieBreaker >= *rival;
    return std::exchange(m_bControlling, shouldControl) == shouldControl;
}

// Checks the way back at once: the peer's packet has just opened its NAT for it.
void CIceSession::TakeUp(const IncomingCheck& incoming)
{
    if (!m_bStarted) {
        if (m_early.size() < kMaxEarlyChecks)
            m_early.push_back(incoming);
        return;
    }
    const auto remote = FindOrLearnRemote(incoming);
    Check* check = remote && !m_bComplete ? FindOrAddCheck(incoming.route, *remote) : nullptr;
    if (!check)
        return;

    check->nominated |= incoming.nominates && !m_bControlling;
    if (check->state == CheckState::InProgress && ++check->echoes <= kMaxAttempts)
        Client(check->route).SendAgain(check->transaction);
    else if (check->state == CheckState::Waiting || check->state == CheckState::Failed)
        SendCheck(*check);
    Evaluate();
}

std::optional<Candidate> CIceSession::FindOrLearnRemote(const IncomingCheck& incoming)
{
    std::vector<Candidate>& candidates = m_remote.candidates;
    if (const auto known = std::ranges::find(candidates, incoming.from, &Candidate::address); known != candidates.end())
        return *known;
    if (candidates.size() >= kMaxRemoteCandidates) {
        P2P_LOG(kSender, "Unable to add new peer reflexive candidate: too many candidates already (%zu)",
                candidates.size());
        return std::nullopt;
    }

    if (m_relayServer) {
        const std::string source = incoming.from.HostText();
        const std::string server = m_relayServer.HostText();
        P2P_LOG(kSender, "Check new remote candidate by domain name !");
        if (m_relayServer.Family() == AF_INET6)
            P2P_LOG(kSender, "Compare new remote candidate IPV6:%s ? DomainName:%s ", source.c_str(), server.c_str());
        else
            P2P_LOG(kSender, "Compare new remote candidate IPV4:%s ? DomainName:%s ", source.c_str(), server.c_str());
    }
    const auto type = incoming.from.HasHostOf(m_relayServer) ? CandidateType::Relayed : CandidateType::PeerReflexive;
    P2P_LOG(kSender, "Added new remote candidate type:%d from the request: %s", static_cast<int>(type),
            incoming.from.Text().c_str());
    return candidates.emplace_back(Candidate{type, incoming.from, incoming.priority});
}

void CIceSession::Evaluate()
{
    if (m_bComplete)
        return;
    for (Check& check : m_checks) {
        // It succeeded before this side took control, and so nominated nothing.
        if (m_bControlling && check.state == CheckState::Succeeded && !check.nominated)
            SendCheck(check);
    }

    if (const Check* best = BestNominated()) {
        if (!best->pair.IsRelayed())
            return Complete(best);
        if (!m_relayedDelayTimer.IsArmed())
            P2P_LOG(kSender, "ICE session on_ice_complete RELAYED_DELAY_NONE");
        P2P_LOG(kSender, "ICE session on_ice_complete relayed return");
        return m_relayedDelayTimer.Arm(kRelayedDelay);
    }

    const auto count = [this](CheckState state) { return std::ranges::count(m_checks, state, &Check::state); };
    if (count(CheckState::Waiting) + count(CheckState::InProgress) > 0)
        return;
    if (count(CheckState::Succeeded) > 0)
        m_nominationTimer.Arm(kNominationTimeout);
    else
        Complete(nullptr);
}

const CIceSession::Check* CIceSession::BestNominated() const
{
    const auto rank = [this](const Check& check) { return std::pair(!check.pair.IsRelayed(), Priority(check)); };
    const Check* best = nullptr;
    for (const Check& check : m_checks) {
        if (check.state == CheckState::Succeeded && check.nominated && (!best || rank(check) > rank(*best)))
            best = &check;
    }
    return best;
}

std::string CIceSession::Describe(const Check& check)
{
    return check.pair.local.address.Text() + "-->" + check.pair.remote.address.Text();
}

// A selection fails every check that is still to come.
void CIceSession::Prune()
{
    for (Check& check : m_checks) {
        if (check.state == CheckState::Waiting)
            P2P_LOG(kSender, "Check %s to be failed because state is %s", Describe(check).c_str(), "Waiting");
        else if (check.state == CheckState::InProgress)
            P2P_LOG(kSender, "Cancelling check %s (In Progress)", Describe(check).c_str());
        if (check.state == CheckState::Waiting || check.state == CheckState::InProgress)
            check.state = CheckState::Failed;
    }
}

void CIceSession::Complete(const Check* selected)
{
    if (m_relayedDelayTimer.IsArmed())
        P2P_LOG(kSender, "ICE session on_ice_complete RELAYED_DELAY_TIMER");
    if (selected)
        Prune();
    P2P_LOG(kSender, "ICE process complete, status=%s", StatusText(selected ? P2P_SUCCESS : P2P_EICEFAILED).c_str());
    m_bComplete = true;
    if (selected)
        m_selected = selected->pair;
    m_directClient.Clear();
    m_relayClient.Clear();
    m_paceTimer.Cancel();
    m_nominationTimer.Cancel();
    m_relayedDelayTimer.Cancel();
    m_reportTimer.Arm(0s);
}

} // namespace Qiv::P2p
