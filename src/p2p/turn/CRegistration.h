#pragma once

#include "p2p/io/CResolver.h"
#include "p2p/p2p.h"
#include "p2p/turn/CTurnSocket.h"

namespace Qiv::P2p {

struct ServerConfig {
    std::string host;
    uint16_t port = 0;
    int family = AF_INET;
    TurnAccount account;
};

// A user's signalling allocation, by which the server knows where to call it. It is made again whenever it is lost.
class CRegistration {
public:
    struct Events {
        std::function<void(int status)> onAttempt; // each success, and each failure before the first success
        std::function<void(int status)> onLost;    // once an immediate new attempt has failed too
        std::function<void(const CallIdentity& call)> onCall;
    };

    CRegistration(CEventLoop& loop, ServerConfig config, Events events);

    // P2P_EINVALIDOP while there is no allocation. Otherwise `done` gets the outcome later.
    int Call(const CallIdentity& call, std::function<void(int status)> done);

    // Sends a p2preportinfo if it can.
    void Report(const CStunMessage& request);
    int NetState() const { return m_bAllocated ? m_netState : P2P_NET_STATE_UNKNOWN; }

    const TurnAccount& Account() const { return m_config.account; }

    // Where the allocation is, or last was.
    const CAddress& Server() const { return m_server; }

private:
    void Resolve();
    void TryNextAddress();
    void OnReady();
    void OnEnd(int status);
    void OnSignal(const CStunMessage& request);

    CEventLoop& m_loop;
    const ServerConfig m_config;
    Events m_events;
    CTimer m_retryTimer;
    std::optional<CResolver> m_resolver;
    std::vector<CAddress> m_untried;
    std::optional<CTurnSocket> m_socket;
    CAddress m_server;
    bool m_bAllocated = false;
    int m_failures = 0; // since the last success
    int m_netState = 0;
};

} // namespace Qiv::P2p
