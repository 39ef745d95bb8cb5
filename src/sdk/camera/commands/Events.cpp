// From the protocol's notifications to replies and events. The queue holds ids only, each at the place of its last
// change; an event's data is read when it is taken.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "sdk/camera/commands/EventRecords.h"
#include "sdk/camera/protocol/CTarvelProtocol.h"
#include "sdk/camera/protocol/Wire.h"

#include <algorithm>

namespace QivSdk {

using namespace Protocol;
using namespace Protocol::H264;

namespace {

// The notifications that also tell which stream the session shows.
struct StreamNotification {
    uint32_t type;
    const char* name;
    bool isMainStream;
};

constexpr StreamNotification kStreamNotifications[] = {
    {CONTROL_MSG_STREAM_PARAM_CHG, "CONTROL_MSG_STREAM_PARAM_CHG", true},
    {CONTROL_MSG_STREAM_TYPE_CHG, "CONTROL_MSG_STREAM_TYPE_CHG", true},
    {CONTROL_MSG_SUBSTREAM_TYPE_CHG, "CONTROL_MSG_SUBSTREAM_TYPE_CHG", false},
    {CONTROL_MSG_SUBSTREAM_PARAM_CHG, "CONTROL_MSG_SUBSTREAM_PARAM_CHG", false},
};

constexpr int32_t kLeadingSettings[] = {IMAGE_EVENT_CHG, CRUISE_EVENT_CHG, PRESET_EVENT_CHG, IRCUT_EVENT_CHG,
                                        PROTOCOL_VER};

} // namespace

void CApiImplTarvel::OnNotify(const Notification& notification)
{
    CCoreManager& manager = m_coreMgr[notification.kind];
    if (notification.name == kClearAll)
        return manager.CancelAll();
    if (notification.name == kNewConnection)
        return manager.WriteOffReplies();

    // The events first, so that a caller who is told of a login finds them queued.
    if (notification.isEvent)
        OnEvent(notification.type);
    if (uint32_t id = 0; CCoreManager::GetMsgId(notification.name, id))
        manager.ParseMsg(id, notification.type, notification.data.data(), notification.data.size());
}

void CApiImplTarvel::OnEvent(uint32_t type)
{
    switch (type) {
    case PROTOCOL_VIDEOREST:
        m_coreMgr[kMediaChannel].Reset();
        return m_stateCallback(type);
    case PROTOCOL_RECONNECT:
        LeaveOnlineState();
        return m_stateCallback(CONNECT_ERR_EVENT);
    case PROTOCOL_CHECKUSRINFO:
        return m_stateCallback(type);
    case CONTROL_MSG_INIT_INFO:
        return PostLoginEvents();
    default:
        break;
    }

    const auto stream = std::ranges::find(kStreamNotifications, type, &StreamNotification::type);
    if (stream != std::end(kStreamNotifications)) {
        m_bIsMainStream = stream->isMainStream;
        QIV_LOG_ERROR("Protocol::H264::%s m_bIsMainStream = %s", stream->name,
                      stream->isMainStream ? "QIV_TRUE" : "QIV_FALSE");
    }
    if (const auto id = EventOf(type))
        PostEventOnce({*id});
}

void CApiImplTarvel::PostLoginEvents()
{
    PostEventsOnce(kLeadingSettings);
    const QIVSTREAM_TYPE stream = m_usrInfo.Get().streamType;
    if (stream == QIVSTREAM_MAIN || stream == QIVSTREAM_SUB) {
        m_bIsMainStream = stream == QIVSTREAM_MAIN;
        PostStreamEvents();
    }
    PostEventsOnce({{MIRRORFLIP_EVENT_CHG, PWRFREQ_EVENT_CHG, INIT_INFO_FIN}});
}

void CApiImplTarvel::PostCurrentSettings()
{
    PostEventsOnce(kLeadingSettings);
    PostEventOnce({MIRRORFLIP_EVENT_CHG});
    PostStreamEvents();
    for (int32_t id = MUSIC_EVENT_CHG_0; id <= MUSIC_EVENT_CHG_5; ++id)
        PostEventOnce({id});
    PostEventOnce({PWRFREQ_EVENT_CHG});
}

void CApiImplTarvel::PostStreamEvents()
{
    if (m_bIsMainStream)
        PostEventsOnce({{STREAMPARAM_EVENT_CHG, STREAMTYPE_EVENT_CHG}});
    else
        PostEventsOnce({{SUBSTREAMPARAM_EVENT_CHG, SUBSTREAMTYPE_EVENT_CHG}});
}

void CApiImplTarvel::PostEventsOnce(std::span<const int32_t> ids)
{
    for (const int32_t id : ids)
        PostEventOnce({id});
}

void CApiImplTarvel::PostEventOnce(tagEventMsg event)
{
    m_eventQue.PostMsgOnce(event);
    m_eventGate.Notify();
}

void CApiImplTarvel::PostEvent(tagEventMsg event)
{
    m_eventQue.PostMsg(event);
    m_eventGate.Notify();
}

bool CApiImplTarvel::WaitForEvent(const std::stop_token& stop)
{
    return m_eventGate.Wait(stop, [this] { return m_eventQue.Size() > 0; });
}

int CApiImplTarvel::GetEvent(QIVEVET_DATA* record)
{
    const auto protocol = GetProtocol();
    if (!protocol || !record)
        return QIVCMDRET_NO_ADAPTER;
    tagEventMsg event{};
    if (!m_eventQue.PeekMsg(event))
        return QIVCMDRET_FAILED;
    // The protocol's media flag is set before its first session, so a try that never got through would read online.
    const QIVHANDLE_STATE state = m_nLoginState;
    const SessionState session{static_cast<uint32_t>(state), state == QIVSTATE_ONLINE && protocol->IsMediaOnLine()};
    return FillEvent(event.id, protocol->State().Snapshot(), session, *record) ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

int CApiImplTarvel::GetIPCProfile(tagIpcProfileMsg* profile)
{
    if (!profile)
        return QIVCMDRET_ARGS_ERROR;
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;

    // The bytes as the camera sent them: a name may fill its whole field, so a reader bounds it by the field.
    *profile = Qiv::CByteReader(protocol->State().Snapshot().InitMsg()).Record<tagIpcProfileMsg>();
    return QIVCMDRET_OK;
}

} // namespace QivSdk
