#pragma once

#include "p2p/ice/IceDescription.h"
#include "p2p/stun/CStunClient.h"

#include <deque>

namespace Qiv::P2p {

// The socket that a packet leaves by or came in on. All host and reflexive candidates share the direct one.
enum class Route { Direct, Relay };

// The connectivity checks of RFC 5245 for one component, with aggressive nomination. It starts as the controlled agent,
// and holds a relayed success back for a second in case a direct pair succeeds too.
class CIceSession {
public:
    struct Events {
        std::function<void(Route route, const CAddress& to, ByteView packet)> send;
        std::function<void(int status)> onComplete; // once, from a timer
    };

    // A peer that turns up at the host of `relayServer` counts as relayed.
    CIceSession(CTimerQueue& timers, std::vector<Candidate> local, const CAddress& relayServer, uint64_t tieBreaker,
                Events events);
    ~CIceSession();

    const IceDescription& Local() const { return m_local; }

    // Checks that came earlier were answered, and are taken up now.
    void Start(IceDescription remote);
    bool IsStarted() const { return m_bStarted; }

    // Keep feeding it after completion: the peer may still be checking.
    void OnPacket(Route route, const CAddress& from, ByteView packet);

    // As signalled, and as learned from authenticated checks.
    const std::vector<Candidate>& RemoteCandidates() const { return m_remote.candidates; }
    bool IsRemoteCandidate(const CAddress& address) const;

    bool IsControlling() const { return m_bControlling; }

    // Set on success.
    const std::optional<CandidatePair>& Selected() const { return m_selected; }

private:
    enum class CheckState { Waiting, InProgress, Succeeded, Failed };

    struct Check {
        Route route;
        CandidatePair pair; // after a success, with the local candidate that the peer saw
        CheckState state = CheckState::Waiting;
        bool nominated = false;
        int attempts = 0;
        int echoes = 0; // repeats set off by the peer's checks
        CStunMessage::Id transaction{};
    };

    struct IncomingCheck {
        Route route;
        CAddress from;
        uint32_t priority = 0;
        bool nominates = false;
    };

    CStunClient& Client(Route route) { return route == Route::Relay ? m_relayClient : m_directClient; }
    uint64_t Priority(const Check& check) const;
    Check* FindOrAddCheck(Route route, const Candidate& remote);
    void SendNextCheck();
    void SendCheck(Check& check);
    void OnCheckAnswered(Check& check, bool wasControlling, int status, const CStunMessage* response);

    CStunMessage Answer(const CAddress& from, const CStunMessage& request);
    bool KeepsRoleAgainst(const CStunMessage& request);
    void TakeUp(const IncomingCheck& incoming);
    std::optional<Candidate> FindOrLearnRemote(const IncomingCheck& incoming);

    static std::string Describe(const Check& check);
    void Evaluate();
    const Check* BestNominated() const;
    void Prune();
    void Complete(const Check* selected);

    IceDescription m_local;
    IceDescription m_remote;
    const CAddress m_relayServer;
    const uint64_t m_tieBreaker;
    Events m_events;
    CStunClient m_directClient;
    CStunClient m_relayClient;
    CTimer m_paceTimer;
    CTimer m_nominationTimer;
    CTimer m_relayedDelayTimer;
    CTimer m_reportTimer;

    std::deque<Check> m_checks; // pending requests point into it
    std::vector<IncomingCheck> m_early;
    std::optional<CandidatePair> m_selected;
    bool m_bStarted = false;
    bool m_bControlling = false;
    bool m_bComplete = false;
};

} // namespace Qiv::P2p
