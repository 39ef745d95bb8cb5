#pragma once

#include "p2p/CRuntime.h"
#include "p2p/ice/CIceTransport.h"
#include "p2p/p2p.h"
#include "p2p/tunnel/CTunnel.h"

namespace Qiv::P2p {

class CTransport;

// One path to a remote user, from the connect request to its end. It tells the application and the server how it fares,
// and has its transport remove it once it has ended.
class CConnection {
public:
    CConnection(CTransport& transport, int id, CallIdentity call, void* userData);
    ~CConnection();

    // The caller's side waits for the server's answer; the other side starts at once.
    void OnCallAnswered(int status);
    void Start();

    const CallIdentity& Call() const { return m_call; }
    bool HasEnded() const { return m_bEnded; }

    // Null until the connection is up.
    CTunnel* Tunnel() { return m_tunnel ? &*m_tunnel : nullptr; }
    const CandidatePair& Pair() const { return m_pair; }
    CAddress RemotePublicAddress() const { return m_ice.RemotePublicAddress(); }
    p2p_conn_info Info() const;

private:
    void OnDatagram(const CAddress& from, ByteView datagram);
    void OnConnected(const CandidatePair& pair);
    void LogStart(int status) const;
    CTunnel::Events TunnelEvents();
    void OnUserData(ByteView data);
    void OnServiceConnected(uint16_t localPort);
    void Fail(SessionResult result, int status);
    void LogFailure(SessionResult result, int status) const;
    void OnLost(int status);
    void End(std::function<void()> callback);
    void Report(SessionResult result);
    int Type() const;

    CTransport& m_transport;
    const int m_id;
    const CallIdentity m_call;
    void* const m_userData;
    CIceTransport m_ice;
    std::optional<CTunnel> m_tunnel;
    CTimer m_abandonTimer;
    CandidatePair m_pair;
    SessionResult m_result = SessionResult::None;
    const Deadline m_begun;
    const time_t m_beginTime;
    time_t m_connectTime = 0;
    bool m_bEnded = false;
    bool m_bAddressLogged = false;
};

} // namespace Qiv::P2p
