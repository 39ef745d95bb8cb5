#include "sdk/nvr/protocol/CNvrProtocolIDLINK.h"

#include "base/CQivLog.h"

namespace QivSdk::Protocol {

CNvrProtocolIDLINK::CNvrProtocolIDLINK(CSharedUsrInfo& usr, NvrNotify notify, void* user)
    : CNvrProtocol(usr, notify, user)
{
    usr.Update([](tagUsrInfo& record) { record.uid[kUidNameSize] = '\0'; });
}

void CNvrProtocolIDLINK::StopWork()
{
    std::lock_guard work(m_workMutex);
    CNvrProtocol::StopWork();
    m_proxy.StopProxy();
}

int CNvrProtocolIDLINK::ClosePlayBack(std::optional<uint8_t> key)
{
    QIV_LOG_INFO("CNvrProtocolIDLINK::ClosePlayBack");
    if (IsOnP2pRoad())
        m_proxy.ProxyDisconnect(RDTTYPE_MEDIA);
    CNvrProtocol::ClosePlayBack(key);
    return QIVCMDRET_OK;
}

void CNvrProtocolIDLINK::SetRoad(QIVIPC_CONNECTTION_TYPE road, NvrConnectType type)
{
    m_usr.Update([road](tagUsrInfo& record) { record.connectType = road; });
    m_eCurrentConnectType = type;
    QIV_LOG_INFO("m_eCurrentConnectType:%d", type);
}

int CNvrProtocolIDLINK::LeaveProxy(NvrConnectType type)
{
    SetRoad(QIVCNTYPE_IP, type);
    m_proxy.StopProxy();
    return 1;
}

int CNvrProtocolIDLINK::CheckLanState(const std::stop_token& stop, bool reuse)
{
    QIV_LOG_INFO("~~~~~~enter IDLINK::CheckLanState");
    SetSocketNone();
    while (m_eCurrentConnectType != kNvrByP2p) {
        QIV_LOG_INFO("~~~~~~enter IDLINK::CheckLanState000000");
        if (CNvrProtocol::CheckLanState(stop, reuse) != 0)
            return LeaveProxy(m_eCurrentConnectType);
    }

    const bool hasUidOnLan = FindOnLanByUid(stop);
    if (hasUidOnLan)
        QIV_LOG_INFO(" P2P -> IP\n");
    if (hasUidOnLan || devIsOnLan(stop)) {
        QIV_LOG_INFO("p2p  devIsOnLan");
        return LeaveProxy(kNvrByIp);
    }
    if (stop.stop_requested())
        return 0;

    // Without ports the connect fails, and the next cycle tries again.
    if (!reuse)
        m_proxy.StartProxy(m_usr.Get().uid);
    Target target{"127.0.0.1", 0, 0};
    m_proxy.QueryProxyPort(&target.webPort, &target.mediaPort);
    SetTarget(target);
    QIV_LOG_INFO("current connect is P2P");
    SetRoad(QIVCNTYPE_P2P, kNvrByP2p);
    QIV_LOG_INFO("~~~~~~enter IDLINK::CheckLanState555555");
    return 1;
}

int CNvrProtocolIDLINK::SendMagic(tagSockDelegate& socket)
{
    if (!IsOnP2pRoad())
        return CNvrProtocol::SendMagic(socket);

    QIV_LOG_INFO("CNvrProtocolIDLINK::SendMagic: %s", socket.magic);
    QIV_LOG_INFO("SendMagic channel= %d, magic = %s", socket.channel, socket.magic);
    Qiv::CByteWriter announcement;
    announcement.U32Le(socket.channel).Append(socket.magic).PadTo(kAnnouncementSize);
    const int result = SendTimeOut(socket, announcement.View());
    QIV_LOG_INFO("CNvrProtocolIDLINK::SendMagic rst:%d", result);
    return 0;
}

} // namespace QivSdk::Protocol
