#include "sdk/nvr/protocol/CNvrProtocolVX.h"

#include "base/CQivLog.h"
#include "base/Settings.h"

namespace QivSdk::Protocol {
namespace {

constexpr char kFirstListArea = '3';

} // namespace

CNvrProtocolVX::~CNvrProtocolVX()
{
    QuitP2P();
    CNvrProtocol::StopWork();
}

int CNvrProtocolVX::CheckLanState(const std::stop_token& stop, bool /*reuse*/)
{
    VX_LOG(m_tunnel, kLogInfo, "VX CHECKLAN\n");
    SetSocketNone();
    if (devIsOnLan(stop)) {
        QIV_LOG_INFO("ddns or ip  devIsOnLan");
        SetRoad(QIVCNTYPE_IP, kNvrByIp);
        m_tunnel.Close();
        return 1;
    }

    SetRoad(QIVCNTYPE_P2P, kNvrByP2p);
    const Qiv::Settings& settings = Qiv::Settings::Get();
    const auto port = m_tunnel.Open(
        m_usr.Get().uid, m_area == kFirstListArea ? settings.p2pDispatchChina : settings.p2pDispatchForeign, stop);
    if (!port)
        return 0;
    SetTarget({CVxTunnel::kHost, *port, *port});
    return 1;
}

} // namespace QivSdk::Protocol
