#include "sdk/nvr/proxy/CP2PProxy.h"

#include "base/CQivLog.h"
#include "base/CTick.h"
#include "sdk/net/I_Sock.h"
#include "sdk/nvr/proxy/CP2PThread.h"

namespace QivSdk {
namespace {

constexpr uint16_t kFirstCtrlPort = 10000;
constexpr uint16_t kFirstMediaPort = 20000;
constexpr Ticks kRetryPause{5};

} // namespace

int CP2PProxy::StartProxy(const std::string& uid)
{
    QIV_LOG_INFO("StartProxy begin");
    {
        std::lock_guard lock(m_uidMutex);
        m_uid = uid;
    }
    if (m_ctrl.port.Number() == 0 && !(m_ctrl.port.Open(kFirstCtrlPort) && m_media.port.Open(kFirstMediaPort))) {
        m_ctrl.port.Close();
        return kFailed;
    }
    QIV_LOG_INFO("StartProxy uid= %s ,m_CtrlPort = %d, m_MediaPort = %d", uid.c_str(), m_ctrl.port.Number(),
                 m_media.port.Number());

    m_MediaThreadQuit = false;
    if (m_hProxyCtrlThread.IsThreadRun())
        ProxyDisconnect(RDTTYPE_CTRL);
    else if (!m_hProxyCtrlThread.Start("nvr-proxy-ctrl",
                                       [this](const std::stop_token& stop) { P2PProxyCtrlWork(stop); }))
        return kFailed;
    QIV_LOG_INFO("StartProxy end");
    return 0;
}

void CP2PProxy::StopProxy()
{
    QIV_LOG_INFO("StopProxy begin");
    if (m_hProxyCtrlThread.IsThreadRun())
        QIV_LOG_INFO("m_hProxyCtrlThread  stop.\n");
    m_hProxyCtrlThread.Stop();
    for (Side* side : {&m_media, &m_ctrl}) {
        side->port.Close();
        side->state = RDT_STATE_IDLE;
    }
    QIV_LOG_INFO("StopProxy end");
}

int CP2PProxy::QueryProxyPort(uint16_t* controlPort, uint16_t* mediaPort) const
{
    if (m_ctrl.port.Number() == 0)
        return 1;
    *controlPort = m_ctrl.port.Number();
    *mediaPort = m_media.port.Number();
    QIV_LOG_INFO("QueryProxyPort: m_CtrlPort = %d, m_MediaPort = %d", *controlPort, *mediaPort);
    return 0;
}

int CP2PProxy::QueryRdtState(RDT_STATE* control, RDT_STATE* media) const
{
    *control = m_ctrl.state;
    *media = m_media.state;
    return 0;
}

int CP2PProxy::ProxyDisconnect(RDTTYPE kind)
{
    QIV_LOG_INFO("ProxyDisconnect: m_idlink = %p, ctrlRdt = %d, mediaRdt = %d, type =%d, m_MediaRdtState =%d, "
                 "m_CtrlRdtState =%d",
                 static_cast<void*>(m_idlink.get()), m_ctrl.rdt.load(), m_media.rdt.load(), kind, m_media.state.load(),
                 m_ctrl.state.load());
    if (!m_hProxyCtrlThread.IsThreadRun())
        return -1;

    for (Side* side : {&m_ctrl, &m_media}) {
        RDT_STATE attached = RDT_STATE_ATTACHED;
        if (side->kind == kind && side->state.compare_exchange_strong(attached, RDT_STATE_CLOSED))
            side->port.Wake();
    }
    return 0;
}

int CP2PProxy::UserQuit(int rdt)
{
    if (rdt == m_ctrl.rdt) {
        m_hProxyCtrlThread.RequestStop();
    } else if (rdt == m_media.rdt) {
        m_MediaThreadQuit = true;
        m_hProxyMediaThread.RequestStop();
    } else {
        QIV_LOG_ERROR("rdt(%d) not eixst,UserQuit failed!", rdt);
        return -1;
    }
    return 0;
}

void CP2PProxy::P2PProxyCtrlWork(const std::stop_token& stop)
{
    while (!stop.stop_requested()) {
        const int result = ProxyConnect(m_ctrl, stop);
        if (result == 0) {
            if (!m_MediaThreadQuit)
                m_hProxyMediaThread.Start("nvr-proxy-media",
                                          [this](const std::stop_token& end) { P2PProxyMediaWork(end); });
            Serve(m_ctrl, stop);
            if (!stop.stop_requested())
                QIV_LOG_INFO("m_bCtrlErrorCallBack then goto reconnect!");
            m_hProxyMediaThread.Stop();
            QIV_LOG_INFO("m_hProxyMediaThread  stop.\n");
            m_media.state = RDT_STATE_CLOSED;
        }
        m_ctrl.rdt = m_media.rdt = -1;
        m_idlink->Close();
        if (result != 0) {
            QIV_LOG_ERROR("P2PProxyCtrlWork ProxyConnect:%s failed, ret = %d", Uid().c_str(), result);
            Qiv::PauseUntil(stop, Qiv::After(kRetryPause));
        }
    }
    QIV_LOG_INFO("1m_CtrlThreadQuit, P2PProxyCtrlWork will stop!");
    QIV_LOG_INFO("P2PProxyCtrlWork thread Stop2!");
}

void CP2PProxy::P2PProxyMediaWork(const std::stop_token& stop)
{
    while (!stop.stop_requested()) {
        if (const int result = ProxyConnect(m_media, stop)) {
            QIV_LOG_ERROR("P2PProxyMediaWork ProxyConnect:%s failed, ret = %d", Uid().c_str(), result);
            Qiv::PauseUntil(stop, Qiv::After(kRetryPause));
            continue;
        }
        Serve(m_media, stop);
        if (!stop.stop_requested()) {
            QIV_LOG_ERROR("m_bMediaErrorCallBack goto_reconnect!");
            m_idlink->CloseChannel(m_media.rdt.exchange(-1));
        }
    }
    QIV_LOG_INFO("m_MediaThreadQuit, P2PProxyMediaWork will stop!");
    QIV_LOG_INFO("P2PProxyMediaWork thread Stop2!");
}

// Makes what that side lacks: the session with both channels, or the media channel.
int CP2PProxy::ProxyConnect(Side& side, const std::stop_token& stop)
{
    const bool isCtrl = side.kind == RDTTYPE_CTRL;
    QIV_LOG_INFO("ProxyConnect uid:%s, bsend = %d, bisCtrl = %d", Uid().c_str(), !isCtrl, isCtrl);
    if (side.rdt < 0) {
        side.state = RDT_STATE_CONNECTING;
        if (const int result = isCtrl ? OpenSession(stop) : RemakeMediaChannel(stop))
            return result;
    }
    side.state = m_media.state = RDT_STATE_READY;
    QIV_LOG_INFO("ProxyConnect PRXOY_SUCCESS");
    return 0;
}

int CP2PProxy::OpenSession(const std::stop_token& stop)
{
    const std::string uid = Uid();
    QIV_LOG_INFO("m_idlink will connect(uid = %s)", uid.c_str());
    if (const int result = m_idlink->Connect(uid, stop); result != _SOCKET_OK) {
        QIV_LOG_ERROR("ProxyConnect::Connect failed: ret = %d", result);
        return kFailed;
    }
    int control = -1;
    int media = -1;
    if (const int result = m_idlink->CreateChannels(control, media, stop); result != _SOCKET_OK) {
        QIV_LOG_ERROR("ProxyConnect::createChannel failed, ret = %d", result);
        return kFailed;
    }
    m_ctrl.rdt = control;
    m_media.rdt = media;
    QIV_LOG_INFO("Create CtrlRDT = %d, MediaRDT = %d SUCCESS!", control, media);
    return 0;
}

int CP2PProxy::RemakeMediaChannel(const std::stop_token& stop)
{
    QIV_LOG_INFO("Connect go, m_CtrlRDT = %d", m_ctrl.rdt.load());
    QIV_LOG_INFO("reconnect media RDT,%d", m_media.rdt.load());
    if (const int result = m_idlink->Send(m_ctrl.rdt, packBuffer(0, 0, MEDIA_RESOCK_TYPE, 0)); result <= 0) {
        QIV_LOG_ERROR("MEDIA_RESOCK_TYPE  send error, ret =  %d", result);
        // Without a control client there is no relay to notice that the session is gone.
        if (result < 0)
            OnChannelFailed(RDTTYPE_CTRL, &m_ctrl);
        return kFailed;
    }
    int media = -1;
    if (const int result = m_idlink->CreateMediaChannel(media, stop); result != _SOCKET_OK) {
        QIV_LOG_ERROR("ProxyConnect::createChannel2 failed, ret = %d", result);
        return kFailed;
    }
    m_media.rdt = media;
    return 0;
}

// Hands the port's clients to a relay until the channel closes.
void CP2PProxy::Serve(Side& side, const std::stop_token& stop)
{
    std::optional<CP2PThread> relay;
    while (!stop.stop_requested() && side.state != RDT_STATE_CLOSED) {
        for (proxyRDTInfo& client : side.port.Accept(stop)) {
            RDT_STATE ready = RDT_STATE_READY;
            side.state.compare_exchange_strong(ready, RDT_STATE_ATTACHED);
            client.uid = Uid();
            client.session = m_idlink.get();
            client.ctrlRdt = m_ctrl.rdt;
            client.mediaRdt = m_media.rdt;
            if (relay) {
                relay->addRdtInfo(std::move(client));
            } else {
                relay.emplace().setP2PThreadcb(&OnChannelFailed, &side);
                relay->threadInit(std::move(client), side.kind);
            }
        }
    }
}

void CP2PProxy::OnChannelFailed(int /*kind*/, void* side)
{
    auto& failed = *static_cast<Side*>(side);
    failed.state = RDT_STATE_CLOSED;
    failed.port.Wake();
}

std::string CP2PProxy::Uid() const
{
    std::lock_guard lock(m_uidMutex);
    return m_uid;
}

} // namespace QivSdk
