#pragma once

#include "p2p/ice/CIceSession.h"
#include "p2p/ice/CStunSocket.h"
#include "p2p/turn/CTurnSocket.h"

namespace Qiv::P2p {

// The datagram path of one connection: it gathers candidates, exchanges descriptions through the connection's own
// allocation, runs the checks, and then carries datagrams on the selected pair.
class CIceTransport {
public:
    // None of these may destroy the transport.
    struct Events {
        std::function<void(SessionResult stage, int status)> onFailed;
        std::function<void()> onGathered; // before the session is set up
        std::function<void(const CandidatePair& pair)> onConnected;
        std::function<void(int status)> onLost; // the allocation ended, or the server says that the peer has gone
        std::function<void(const CAddress& from, ByteView datagram)> onDatagram;
    };

    // The lines about setting up the session go under `logName`, the owning transport's.
    CIceTransport(CEventLoop& loop, CPortPool& ports, const CAddress& server, TurnAccount account, CallIdentity call,
                  std::string logName, Events events);

    // After success, the outcome comes through the events.
    int Start();

    // P2P_EGONE until a pair is selected.
    int Send(ByteView datagram);

    // None until they are known.
    CAddress LocalPublicAddress() const;
    CAddress RemotePublicAddress() const;

private:
    CTurnSession& Turn() { return m_turn->Session(); }
    void Allocate();
    void OnAllocationEnded(int status);
    void OnGathered(int status);
    std::vector<Candidate> LocalCandidates();
    std::optional<std::string> Description();
    void SendOffer();
    void OnSignal(const CStunMessage& request);
    void AnswerOffer(const CStunMessage& request, std::string_view offer);
    void StartChecks(IceDescription remote);
    void OnChecksComplete(int status);
    void SendBy(Route route, const CAddress& to, ByteView packet);
    void OnPacket(Route route, const CAddress& from, ByteView packet);

    CEventLoop& m_loop;
    const CAddress m_server;
    const TurnAccount m_account;
    const CallIdentity m_call;
    const std::string m_logName;
    Events m_events;
    CTimer m_allocateTimer;
    CStunSocket m_direct;
    std::optional<CTurnSocket> m_turn;
    std::optional<CIceSession> m_session;
};

} // namespace Qiv::P2p
