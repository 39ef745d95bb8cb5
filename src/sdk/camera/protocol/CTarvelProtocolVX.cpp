#include "sdk/camera/protocol/CTarvelProtocolVX.h"

#include "base/CQivLog.h"
#include "base/Settings.h"
#include "base/Text.h"

namespace QivSdk::Protocol {
namespace {

constexpr int kConnectKindVx = 1;
constexpr uint16_t kStunPort = 3478;
constexpr char kAreaChina = '3';
constexpr char kAreaForeign = '2';

constinit std::atomic<int> g_natType = -1;

void on_nat_type(int status, int type, void* /*userData*/)
{
    QIV_LOG_INFO("nat type detect callback status=%d type=%d", status, type);
    if (status == P2P_SUCCESS)
        g_natType = type;
}

} // namespace

CTarvelProtocolVX::CTarvelProtocolVX(CSharedUsrInfo& usrInfo, std::shared_ptr<I_Sock> control,
                                     std::shared_ptr<I_Sock> media, std::string_view wholeUid)
    : CTarvelProtocolIdLink(usrInfo, std::move(control), std::move(media)), m_area(CVxTunnel::AreaOf(wholeUid)),
      m_tunnel(kLogInfo, [this] { ForgetTunnelAddress(); })
{
    ForgetTunnelAddress();
    SetRoad(CgiRoad::Http);
}

void CTarvelProtocolVX::CheckLanState(const std::stop_token& stop)
{
    // On the LAN only the set-up stops: a tunnel that is up stays, for the way back.
    CTarvelProtocolIdLink::CheckLanState(stop);
    if (!b_IsP2pconnectType)
        return;

    VX_LOG(m_tunnel, kLogInfo, "checklanstate b_IsP2pconnectType = QIV_TRUE");
    ForgetTunnelAddress();
    const auto port = m_tunnel.Open(m_tNetParam.Get().uid, DispatchServers(), stop);

    // Asked under the record's lock, so that a loss either shows here or clears the address afterwards.
    m_tNetParam.Update([&](tagUsrInfo& info) {
        if (port && m_tunnel.IsConnected()) {
            Qiv::CopyText(info.url, CVxTunnel::kHost);
            info.webPort = info.mediaPort = *port;
        }
    });
}

// Every request carries the credentials, and anyone may take a port that the tunnel has given up.
void CTarvelProtocolVX::ForgetTunnelAddress()
{
    m_tNetParam.Update([this](tagUsrInfo& info) {
        if (b_IsP2pconnectType)
            info.url[0] = '\0';
    });
}

std::string CTarvelProtocolVX::DispatchServers() const
{
    const Qiv::Settings& settings = Qiv::Settings::Get();
    const std::string& china = settings.p2pDispatchChina;
    const std::string& foreign = settings.p2pDispatchForeign;

    VX_LOG(m_tunnel, kLogInfo, "uid area index = %c", m_area ? m_area : ' ');
    switch (m_area) {
    case kAreaChina:
        VX_LOG(m_tunnel, kLogInfo, "p2p china server");
        return china;
    case kAreaForeign:
        VX_LOG(m_tunnel, kLogInfo, "p2p foreign server");
        return foreign;
    default:
        VX_LOG(m_tunnel, kLogError, "all p2p server");
        return china.empty() ? foreign : china + ';' + foreign;
    }
}

int CTarvelProtocolVX::GetInfo4APP(_INFO_4_APP_* info)
{
    QIV_LOG_INFO("CTarvelProtocolVX->GetInfo4APP begin");
    *info = m_tunnel.TakeInfo();
    info->connectKind = b_IsP2pconnectType ? kConnectKindVx : 0;
    info->natType = g_natType;
    QIV_LOG_INFO("CTarvelProtocolVX->GetInfo4APP end");
    return QIVCMDRET_OK;
}

void CTarvelProtocolVX::NatTypeDetect(const char* server)
{
    p2p_nat_type_detect(server, kStunPort, on_nat_type, nullptr);
}

} // namespace QivSdk::Protocol
