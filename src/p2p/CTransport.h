#pragma once

#include "p2p/CApplication.h"
#include "p2p/CConnection.h"
#include "p2p/turn/CRegistration.h"

#include <deque>

namespace Qiv::P2p {

// This process's presence at one P2P server, and the connections made through it.
class CTransport {
public:
    // `service` is where the tunnels of accepted connections lead.
    CTransport(CRuntime& runtime, Handle id, ServerConfig server, std::string service, CApplication application);
    ~CTransport();

    // From a successful registration until its loss is reported.
    bool IsUsable() const { return m_bUsable; }

    int Connect(const std::string& remoteUser, void* userData, int& connId);
    CConnection* Find(int connId);
    void Remove(int connId);

    // The accepted connection with a tunnelled socket on that local port.
    CConnection* FindByLocalPort(uint16_t port);

    // For its connections.
    Handle Id() const { return m_id; }
    void* LogId() const { return reinterpret_cast<void*>(m_id); } // NOLINT(performance-no-int-to-ptr): only printed
    const char* LogName() const { return m_logName.c_str(); }
    CRuntime& Runtime() { return m_runtime; }
    CRegistration& Registration() { return m_registration; }
    const CApplication& Application() const { return m_application; }
    const std::string& Service() const { return m_service; }
    void Notify(int connId, CApplication::Call call, std::function<void()> then = {});

    // Whether it has accepted as many connections as it may.
    bool IsFull();
    // Turns a caller away. A repeat of its request, as a lossy path brings, is then ignored.
    void Refuse(const CallIdentity& call);

private:
    void OnAttempt(int status);
    void OnServerLost(int status);
    void OnCall(const CallIdentity& call);
    CConnection& Add(int connId, const CallIdentity& call, void* userData);

    CRuntime& m_runtime;
    const Handle m_id;
    const std::string m_logName;
    const std::string m_service;
    const CApplication m_application;
    bool m_bUsable = false;
    bool m_bReported = false;
    CRegistration m_registration;
    std::deque<CallIdentity> m_refused;       // the latest
    std::map<int, CConnection> m_connections; // destroyed first, so that they can still report
};

} // namespace Qiv::P2p
