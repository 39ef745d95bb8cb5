#include "p2p/CConnection.h"

#include "base/Text.h"
#include "p2p/CTransport.h"
#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "p2p_conn";

// A caller that vanishes before its offer would otherwise leave the accepting side waiting for ever.
constexpr auto kAbandonAfter = 60s;

} // namespace

CConnection::CConnection(CTransport& transport, int id, CallIdentity call, void* userData)
    : m_transport(transport), m_id(id), m_call(std::move(call)), m_userData(userData),
      m_ice(transport.Runtime().Loop(), transport.Runtime().Ports(), transport.Registration().Server(),
            transport.Registration().Account(), m_call, transport.LogName(),
            {.onFailed = std::bind_front(&CConnection::Fail, this),
             .onGathered =
                 [this] {
                     P2P_LOG(m_transport.LogName(), "on_ice_data_init_complete %p, id %d, status=%d",
                             static_cast<void*>(this), m_id, P2P_SUCCESS);
                 },
             .onConnected = std::bind_front(&CConnection::OnConnected, this),
             .onLost = std::bind_front(&CConnection::OnLost, this),
             .onDatagram = std::bind_front(&CConnection::OnDatagram, this)}),
      m_abandonTimer(transport.Runtime().Loop(), [this] { End({}); }), m_begun(Clock::now()),
      m_beginTime(m_call.initiative ? std::time(nullptr) : 0)
{}

// The stream endpoint's lines name it by the place where it lives.
CConnection::~CConnection()
{
    P2P_LOG("pj_ice_s_p2p_c", "destroy_p2p_conn %p", static_cast<void*>(this));
    if (m_call.initiative && m_tunnel)
        m_transport.Registration().Report(DestroyedReportRequest(m_call.connId, m_transport.Runtime().Guid()));
    const void* const endpoint = &m_tunnel;
    if (m_tunnel && m_call.initiative) {
        P2P_LOG("p2p_udtc", "destroy_p2p_udt_connector %p", endpoint);
        m_tunnel.reset();
        P2P_LOG("p2p_udtc", "destroy_p2p_udt_connector %p end", endpoint);
        P2P_LOG("p2p_udtc", "p2p_udt_connector_on_destroy %p", endpoint);
    } else if (m_tunnel) {
        P2P_LOG("p2p_udtc", "destroy_p2p_udt_accepter %p", endpoint);
        m_tunnel.reset();
        P2P_LOG("p2p_udtc", "destroy_p2p_udt_accepter %p end", endpoint);
        P2P_LOG("p2p_udtc", "p2p_udt_accepter_on_destroy %p", endpoint);
    }
    P2P_LOG("pj_ice_s_p2p_c", "destroy_p2p_conn %p end", static_cast<void*>(this));
    P2P_LOG("pj_ice_s_p2p_c", "pj_ice_strans_p2p_conn %p destroyed", static_cast<void*>(this));
    P2P_LOG("pj_ice_s_p2p_c", "pj_ice_strans_p2p_conn %p destroyed end", static_cast<void*>(this));
}

void CConnection::OnCallAnswered(int status)
{
    void* const self = this;
    P2P_LOG("on_p2p_connect", "on_p2p_connect start %p %p %s %d %d", m_transport.LogId(), self,
            m_call.remoteUser.c_str(), m_id, status);
    if (status == P2P_SUCCESS)
        Start();
    else
        Fail(SessionResult::Refused, status);
    P2P_LOG("on_p2p_connect", "on_p2p_connect end %p %d", m_transport.LogId(), m_id);
}

void CConnection::Start()
{
    LogStart(-1);
    if (!m_call.initiative)
        m_abandonTimer.Arm(kAbandonAfter);
    const int status = m_ice.Start();
    LogStart(status);
    if (status != P2P_SUCCESS)
        Fail(SessionResult::SetUpFailed, status);
}

// -1 before the data ICE is made.
void CConnection::LogStart(int status) const
{
    const char* name = m_transport.LogName();
    void* const transport = m_transport.LogId();
    const bool isOurs = m_call.initiative;
    if (status == -1) {
        P2P_LOG(name,
                isOurs ? "create_initiative_data_icest %p, start %p %s %d"
                       : "create_passivity_data_icest %p, start %p %s %d",
                transport, static_cast<const void*>(this), m_call.remoteUser.c_str(), m_id);
    } else if (status == P2P_SUCCESS) {
        P2P_LOG(name, isOurs ? "create_initiative_data_icest %p, end" : "create_passivity_data_icest %p, end",
                transport);
    } else {
        P2P_LOG(name,
                isOurs ? "create_initiative_data_icest %p, failed to end, status %d"
                       : "create_passivity_data_icest %p, failed to end, status %d",
                transport, status);
    }
}

// The accepting side hands nothing on before it has accepted.
void CConnection::OnDatagram(const CAddress& from, ByteView datagram)
{
    P2P_TRACE(kSender, "cb_on_ice_rx_data %p, %p %d, %d, %s", static_cast<void*>(&m_ice), static_cast<void*>(this), 1,
              static_cast<int>(datagram.size()), from.Text().c_str());
    if (!m_tunnel)
        return;
    if (!m_call.initiative && !std::exchange(m_bAddressLogged, true)) {
        P2P_LOG(m_transport.LogName(), "cb_on_ice_rx_data old remote addr %s", m_pair.remote.address.Text().c_str());
        P2P_LOG(m_transport.LogName(), "cb_on_ice_rx_data new remote addr %s", from.Text().c_str());
    }
    m_tunnel->OnDatagram(datagram);
}

void CConnection::OnConnected(const CandidatePair& pair)
{
    if (m_bEnded)
        return;
    const char* name = m_transport.LogName();
    P2P_LOG("pj_ice_strans", "cb_on_ice_data_complete %p, op=%d, status=%d", static_cast<void*>(&m_ice), 1, 0);
    P2P_LOG(name, "on_ice_data_nego_complete %p, status=0, conn_id=%d, is_initiative=%d", static_cast<void*>(this),
            m_id, m_call.initiative);
    P2P_LOG(name, "on_ice_data_nego_complete remote addr %s %d", pair.remote.address.Text().c_str(),
            static_cast<int>(pair.remote.type));
    P2P_LOG(name, "on_ice_data_nego_complete local addr %s", pair.local.address.Text().c_str());
    m_abandonTimer.Cancel();
    m_pair = pair;
    const auto service = m_call.initiative ? std::nullopt : std::optional(m_transport.Service());
    const void* const endpoint = &m_tunnel;
    const std::string remote = pair.remote.address.Text();
    if (m_call.initiative) {
        P2P_LOG("create_p2p_udt_connector", "remote addr %s", remote.c_str());
    } else {
        P2P_LOG("p2p_udta", "create_p2p_udt_accepter %p", endpoint);
        P2P_LOG("create_p2p_udt_accepter", "remote addr %s", remote.c_str());
    }
    m_tunnel.emplace(m_transport.Runtime().Loop(), service, TunnelEvents());
    if (!m_call.initiative)
        P2P_LOG("p2p_udta", "create_p2p_udt_accepter %p end", endpoint);

    const CApplication& application = m_transport.Application();
    if (m_call.initiative) {
        m_connectTime = std::time(nullptr);
        Report(SessionResult::Connected);
        m_transport.Notify(m_id, application.ConnectComplete(m_id, P2P_SUCCESS, m_userData));
    } else {
        m_transport.Notify(m_id, application.Accept(m_id));
    }
}

CTunnel::Events CConnection::TunnelEvents()
{
    return {.send =
                [this](ByteView datagram) {
                    const int status = m_ice.Send(datagram);
                    P2P_TRACE("pj_ice_s_p2p_c", "p2p_ice_send_data %p, %d, %d, %d", static_cast<void*>(this), m_id,
                              static_cast<int>(datagram.size()), status);
                },
            .onUserData = std::bind_front(&CConnection::OnUserData, this),
            .onServiceConnected = std::bind_front(&CConnection::OnServiceConnected, this),
            .onResume = [this] { m_transport.Runtime().Changed(); },
            .onClosed = [this] { OnLost(P2P_EGONE); }};
}

void CConnection::OnUserData(ByteView data)
{
    m_transport.Runtime().Deliver({m_transport.Id(), m_id, m_transport.Application().RecvData(m_id, m_userData, data),
                                   [this, size = data.size()] { m_tunnel->Release(size); }});
}

void CConnection::OnServiceConnected(uint16_t localPort)
{
    const std::string remote = RemotePublicAddress().BracketedHost();
    P2P_LOG(kSender, "on_tcp_proxy_connected %p %d %s", static_cast<void*>(this), localPort, remote.c_str());
    m_transport.Notify(m_id, m_transport.Application().ProxyConnected(localPort, remote));
}

void CConnection::Fail(SessionResult result, int status)
{
    if (m_bEnded)
        return;
    LogFailure(result, status);
    Report(result);
    const bool isTold = m_call.initiative || result == SessionResult::ExchangeFailed;
    End(isTold ? m_transport.Application().ConnectComplete(m_id, status, m_userData) : nullptr);
}

void CConnection::LogFailure(SessionResult result, int status) const
{
    const char* name = m_transport.LogName();
    const void* const self = this;
    const void* const ice = &m_ice;
    if (result == SessionResult::GatheringFailed) {
        P2P_LOG("pj_ice_strans", "cb_on_ice_data_complete %p, op=%d, status=%d", ice, 0, status);
        P2P_LOG(name, "on_ice_data_init_complete %p, id %d, status=%d", self, m_id, status);
    } else if (result == SessionResult::SetUpFailed) {
        P2P_LOG(name, "cb_on_ice_data_complete PJ_ICE_STRANS_OP_INIT failed, call back %d", status);
    } else if (result == SessionResult::ExchangeFailed) {
        P2P_LOG(name, "cb_on_p2p_exchange_info %p, id=%d, status=%d", self, m_id, status);
    } else if (result == SessionResult::NegotiationFailed) {
        P2P_LOG("pj_ice_strans", "cb_on_ice_data_complete %p, op=%d, status=%d", ice, 1, status);
        P2P_LOG(name, "on_ice_data_nego_complete %p, status=%d, conn_id=%d, is_initiative=%d", self, status, m_id,
                m_call.initiative);
    }
}

void CConnection::OnLost(int status)
{
    if (m_bEnded)
        return;
    P2P_LOG("pj_ice_strans", "cb_on_ice_data_complete %p, op=%d, status=%d", static_cast<void*>(&m_ice), 2, status);
    P2P_LOG(m_transport.LogName(), "on_ice_data_keep_alive %p, id=%d, status=%d", static_cast<void*>(this), m_id,
            status);
    if (m_tunnel)
        End(m_transport.Application().ConnectionDisconnect(m_id, m_userData));
    else
        Fail(SessionResult::NegotiationFailed, status);
}

// The connection can still be asked about during its last callback.
void CConnection::End(std::function<void()> callback)
{
    m_bEnded = true;
    m_abandonTimer.Cancel();
    if (m_tunnel)
        m_tunnel->Close();
    m_transport.Runtime().Changed();
    m_transport.Notify(m_id, std::move(callback), [&transport = m_transport, id = m_id] { transport.Remove(id); });
}

void CConnection::Report(SessionResult result)
{
    if (!m_call.initiative || m_call.remoteUser.empty())
        return;
    m_result = result;
    m_transport.Registration().Report(
        ReportRequest({m_call, Clock::now() - m_begun, result, m_transport.Runtime().Guid(), Type(),
                       m_ice.LocalPublicAddress(), RemotePublicAddress()}));
}

int CConnection::Type() const
{
    return m_pair.IsRelayed() ? P2P_CONN_RELAYED : P2P_CONN_DIRECT;
}

p2p_conn_info CConnection::Info() const
{
    p2p_conn_info info{};
    info.result = static_cast<int>(m_result);
    info.conn_type = Type();
    info.connect_begin = m_beginTime;
    info.connect_end = m_connectTime;
    CopyText(info.local_addr, m_pair.local.address.Text());
    CopyText(info.remote_addr, m_pair.remote.address.Text());
    info.local_cand_type = static_cast<int>(m_pair.local.type);
    info.remote_cand_type = static_cast<int>(m_pair.remote.type);
    CopyText(info.local_public_addr, m_ice.LocalPublicAddress().BracketedHost());
    CopyText(info.remote_public_addr, RemotePublicAddress().BracketedHost());
    return info;
}

} // namespace Qiv::P2p
