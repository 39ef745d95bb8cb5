#include "p2p/turn/CRegistration.h"

#include "p2p/io/Log.h"
#include "p2p/io/Status.h"

namespace Qiv::P2p {
namespace {

constexpr auto kRetryDelay = 5s;
constexpr int kFirstNetState = 1;

} // namespace

CRegistration::CRegistration(CEventLoop& loop, ServerConfig config, Events events)
    : m_loop(loop), m_config(std::move(config)), m_events(std::move(events)),
      m_retryTimer(loop, [this] { m_untried.empty() ? Resolve() : TryNextAddress(); })
{
    Resolve();
}

void CRegistration::Resolve()
{
    P2P_LOG("ice_strans", "[DomainName] TS_DomainName:%s  ****", m_config.host.c_str());
    m_resolver.emplace(m_loop, m_config.host, m_config.port, m_config.family, [this](const auto& addresses) {
        m_untried = addresses;
        const bool isKnownFamily = m_config.family == AF_INET || m_config.family == AF_INET6;
        m_untried.empty() ? OnEnd(isKnownFamily ? P2P_ERESOLVE : SystemStatus(EAFNOSUPPORT)) : TryNextAddress();
    });
}

void CRegistration::TryNextAddress()
{
    m_socket.emplace(m_loop, m_untried.front(), m_config.account, std::nullopt,
                     TurnEvents{.onReady = [this] { OnReady(); },
                                .onEnd = [this](int status) { OnEnd(status); },
                                .onSignal = [this](const CStunMessage& request) { OnSignal(request); }});
    m_untried.erase(m_untried.begin());
}

void CRegistration::OnReady()
{
    m_server = m_socket->Session().Server();
    m_untried.clear();
    m_bAllocated = true;
    m_failures = 0;
    m_netState = kFirstNetState;
    m_events.onAttempt(P2P_SUCCESS);
}

void CRegistration::OnEnd(int status)
{
    m_bAllocated = false;
    if (!m_untried.empty())
        return m_retryTimer.Arm(0s);

    if (!m_server) {
        if (status == StunStatus(kAllocationMismatch))
            return m_retryTimer.Arm(kMismatchRetryDelay);
        P2P_LOG("ice_strans", "TURN allocation failed: %s", StatusText(status).c_str());
        m_retryTimer.Arm(kRetryDelay);
        return m_events.onAttempt(status);
    }

    P2P_LOG("ice_strans", "Comp 1: TURN allocation failed, retrying: %s", StatusText(status).c_str());
    if (status == StunStatus(kRegistrationEnded))
        return m_events.onLost(P2P_ESERVERCLOSED);
    ++m_failures;
    m_retryTimer.Arm(m_failures == 1 ? 0s : kRetryDelay);
    if (m_failures == 2)
        m_events.onLost(status);
}

void CRegistration::OnSignal(const CStunMessage& request)
{
    const auto incoming = ReadConnectRequest(request);
    if (!incoming || !m_bAllocated)
        return;
    m_socket->Session().Respond(incoming->answer);
    m_events.onCall(incoming->call);
}

int CRegistration::Call(const CallIdentity& call, std::function<void(int status)> done)
{
    if (!m_bAllocated)
        return P2P_EINVALIDOP;
    return m_socket->Session().Request(ConnectRequest(m_config.account.user, call),
                                       [done = std::move(done)](int status, const CStunMessage*) { done(status); });
}

void CRegistration::Report(const CStunMessage& request)
{
    if (!m_bAllocated)
        return;
    m_socket->Session().Request(request, [this](int status, const CStunMessage* response) {
        if (status == P2P_SUCCESS)
            m_netState = static_cast<int>(response->U32(StunAttr::P2pTransmitCount).value_or(m_netState));
    });
}

} // namespace Qiv::P2p
