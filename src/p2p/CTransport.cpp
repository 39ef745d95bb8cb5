#include "p2p/CTransport.h"

#include "base/Text.h"
#include "p2p/io/Log.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr int kMaxAccepted = 4;
constexpr size_t kRememberedRefusals = 8;

} // namespace

CTransport::CTransport(CRuntime& runtime, Handle id, ServerConfig server, std::string service, CApplication application)
    : m_runtime(runtime), m_id(id), m_logName(Format("p2p%p", LogId())), m_service(std::move(service)),
      m_application(application), m_registration(runtime.Loop(), std::move(server),
                                                 {.onAttempt = std::bind_front(&CTransport::OnAttempt, this),
                                                  .onLost = std::bind_front(&CTransport::OnServerLost, this),
                                                  .onCall = std::bind_front(&CTransport::OnCall, this)})
{}

// The connections go first, so that they can still report.
CTransport::~CTransport()
{
    P2P_LOG(LogName(), "p2p transport %p destroy start", LogId());
    m_connections.clear();
    m_runtime.Forget(m_id);
    P2P_LOG(LogName(), "p2p transport %p pj_ice_strans_destroy", LogId());
    P2P_LOG(LogName(), "p2p transport %p destroy_p2p_udt_listener", LogId());
    P2P_LOG(LogName(), "p2p transport %p pj_event_set", LogId());
    P2P_LOG("p2p_destroy", "p2p transport %p destroy end", LogId());
}

void CTransport::Notify(int connId, CApplication::Call call, std::function<void()> then)
{
    m_runtime.Notify({m_id, connId, std::move(call), std::move(then)});
}

void CTransport::OnAttempt(int status)
{
    P2P_LOG(LogName(), "cb_on_ice_assist_complete %p, op=%d, status=%d", LogId(), 0, status);
    const bool wasUsable = std::exchange(m_bUsable, status == P2P_SUCCESS);
    if (!std::exchange(m_bReported, true) || wasUsable != m_bUsable)
        Notify(0, m_application.CreateComplete(status));
}

void CTransport::OnServerLost(int status)
{
    P2P_LOG(LogName(), "cb_on_ice_assist_complete %p, op=%d, status=%d", LogId(), 2, status);
    m_bUsable = false;
    Notify(0, m_application.DisconnectServer(status));
}

int CTransport::Connect(const std::string& remoteUser, void* userData, int& connId)
{
    P2P_LOG(LogName(), "p2p transport %p pj_p2p_transport_connect %s %p", LogId(), remoteUser.c_str(), userData);
    const int id = m_runtime.NewConnId();
    const CallIdentity call{true, static_cast<uint32_t>(id), remoteUser};
    const int status = m_registration.Call(call, [this, id](int answer) {
        if (CConnection* connection = Find(id))
            connection->OnCallAnswered(answer);
    });
    if (status != P2P_SUCCESS) {
        P2P_LOG(LogName(), "p2p transport %p pj_p2p_transport_connect failed", LogId());
        connId = 0;
        return status;
    }
    Add(id, call, userData);
    connId = id;
    P2P_LOG(LogName(), "p2p transport %p pj_p2p_transport_connect conn_id %d end", LogId(), id);
    return P2P_SUCCESS;
}

// Whoever is accepted can reach any TCP port at the service's address, so an application has to ask for that.
void CTransport::OnCall(const CallIdentity& call)
{
    P2P_LOG(LogName(), "on_recved_p2p_connect %p, start %s %u", LogId(), call.remoteUser.c_str(), call.connId);
    const bool isRepeat =
        std::ranges::count(m_refused, call) > 0 ||
        std::ranges::any_of(m_connections, [&](const auto& entry) { return entry.second.Call() == call; });
    if (!m_application.Accepts() || isRepeat)
        return;
    if (IsFull())
        return Refuse(call);
    const int id = m_runtime.NewConnId();
    if (Find(id))
        return P2P_LOG(LogName(), "create_passivity_data_icest %p failed", LogId());
    Add(id, call, nullptr).Start();
}

bool CTransport::IsFull()
{
    // Those still negotiating count too: a caller turned away after its negotiation would have been told that it is
    // connected.
    const auto passive = std::ranges::count_if(
        m_connections, [](auto& entry) { return !entry.second.Call().initiative && !entry.second.HasEnded(); });
    return passive >= kMaxAccepted;
}

void CTransport::Refuse(const CallIdentity& call)
{
    P2P_LOG(LogName(), "****************too many client****************");
    if (m_refused.size() == kRememberedRefusals)
        m_refused.pop_front();
    m_refused.push_back(call);
}

CConnection& CTransport::Add(int connId, const CallIdentity& call, void* userData)
{
    return m_connections.try_emplace(connId, *this, connId, call, userData).first->second;
}

CConnection* CTransport::Find(int connId)
{
    const auto found = m_connections.find(connId);
    return found == m_connections.end() ? nullptr : &found->second;
}

void CTransport::Remove(int connId)
{
    if (m_connections.erase(connId) > 0)
        m_runtime.Forget(m_id, connId);
}

CConnection* CTransport::FindByLocalPort(uint16_t port)
{
    for (auto& [id, connection] : m_connections) {
        if (!connection.Call().initiative && connection.Tunnel() && connection.Tunnel()->HasLocalPort(port))
            return &connection;
    }
    return nullptr;
}

} // namespace Qiv::P2p
