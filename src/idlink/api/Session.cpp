// Connecting, and what is done with a session.
#include "base/Text.h"
#include "idlink/api/Shell.h"
#include "idlink/session/Connect.h"
#include "idlink/session/Reliable.h"
#include "idlink/session/Reports.h"
#include "idlink/session/Traffic.h"

using namespace Qiv;
using namespace Qiv::IdLink;

static_assert(sizeof(IDLINK_SESSION_INFO) == 64 && offsetof(IDLINK_SESSION_INFO, peerIp) == 23 &&
              offsetof(IDLINK_SESSION_INFO, peerNatType) == 62);
static_assert(sizeof(IDLINK_SESSION_INFO_EX) == 96);

namespace {

// For the calls that take a session in any state, and have no result.
void WithSession(int sid, const std::function<void(Context&, Session&)>& operation)
{
    Library().Call([&](Context& ctx) {
        if (const SessionPtr session = SessionAt(ctx, sid))
            operation(ctx, *session);
        return IDLINK_OK;
    });
}

void WithChannel(int sid, uint8_t channel, unsigned guard, const std::function<void(Channel&)>& change)
{
    if (guard == IDLINK_GUARD && channel < IDLINK_CHANNELS)
        WithSession(sid, [&](Context&, Session& session) { change(session.channels[channel]); });
}

} // namespace

int IDLINK_Get_SessionID()
{
    return Library().Call(GetSessionId);
}

int IDLINK_Connect_ByUID_Parallel(const char* uid, int sid)
{
    return sid < 0 ? IDLINK_ERR_NO_SESSION : Library().Call(ConnectOnSession, uid, sid);
}

int IDLINK_Connect_Stop_BySID(int sid)
{
    return Library().Call(StopConnect, sid);
}

int IDLINK_Connect_ByUID(const char* uid)
{
    return Library().Call(ConnectByUid, uid);
}

int IDLINK_Connect_ByUID2(const char* uid, const char* key, unsigned secureMode)
{
    return Library().Call(ConnectSecurely, uid, key, secureMode);
}

void IDLINK_Connect_Stop()
{
    SetOption(&Options::stopConnect, true);
}

void IDLINK_SendErrorCode(int sid, int code, const char* text, const char* extra, int extraLength)
{
    WithSession(sid, [&](Context& ctx, Session& session) {
        const ByteView data = AreBytes(extra, extraLength) ? Given(extra, extraLength) : ByteView{};
        SendConnectErrorCodeBySession(ctx, session, code, TextOf(text), data);
    });
}

void SendConnectErrorCodeBySID(int sid, int code, const char* text, const char* extra, int extraLength)
{
    IDLINK_SendErrorCode(sid, code, text, extra, extraLength);
}

int IDLINK_Session_Write(int sid, const char* data, int length, uint8_t channel)
{
    return AreBytes(data, length) ? Library().CallOn(sid, WriteSession, Given(data, length), channel)
                                  : IDLINK_ERR_ARGUMENT;
}

int IDLINK_Session_Read(int sid, char* buffer, int size, unsigned timeoutMs, uint8_t channel)
{
    return IDLINK_Session_Read_Check_Lost(sid, buffer, size, timeoutMs, nullptr, nullptr, channel);
}

int IDLINK_Session_Read_Check_Lost(int sid, char* buffer, int size, unsigned timeoutMs, uint16_t* sequence,
                                   uint8_t* lost, uint8_t channel)
{
    if (!AreBytes(buffer, size))
        return IDLINK_ERR_ARGUMENT;
    return Library().CallOn(sid, ReadSession, ToFill(buffer, size), timeoutMs, channel, ReadDetails{sequence, lost});
}

int IDLINK_Session_Write_Reliable(int sid, const char* data, int length, uint8_t channel, unsigned timeoutMs)
{
    if (!AreBytes(data, length))
        return IDLINK_ERR_ARGUMENT;
    if (length > IDLINK_MAX_RELIABLE_WRITE)
        return IDLINK_ERR_RELIABLE_TOO_LONG;
    return Library().CallOn(sid, WriteReliable, Given(data, length), channel, timeoutMs);
}

int IDLINK_Session_Write_Reliable_Abort(int sid, uint8_t channel)
{
    return Library().CallOn(sid, AbortReliable, channel);
}

int IDLINK_RELIABLE_get_packet_id(int sid, uint8_t channel)
{
    return Library().CallOn(sid, NextReliableId, channel);
}

int IDLINK_RELIABLE_send_packet(int sid, const char* data, int length, uint8_t channel, uint32_t packetId)
{
    if (!AreBytes(data, length))
        return IDLINK_ERR_ARGUMENT;
    return Library().CallOn(sid, SendReliable, channel, packetId, Given(data, length));
}

int IDLINK_RELIABLE_send_packet_resp(int sid, uint8_t channel, uint32_t packetId)
{
    return Library().CallOn(sid, SendReliableAck, channel, packetId);
}

int IDLINK_Session_Channel_ON(int sid, uint8_t channel)
{
    return Library().CallOn(sid, ChannelOn, channel);
}

int IDLINK_Session_Channel_OFF(int sid, uint8_t channel)
{
    return Library().CallOn(sid, ChannelOff, channel);
}

int IDLINK_Session_Get_Free_Channel(int sid)
{
    return Library().CallOn(sid, GetFreeChannel);
}

void IDLINK_Session_Set_Channel_RcvCb(int sid, uint8_t channel, IDLINK_ReceiveCallback callback, unsigned guard)
{
    WithChannel(sid, channel, guard, [=](Channel& state) {
        state.onReceive = [=](ByteView data, int status) {
            callback(sid, channel, AsText(data).data(), static_cast<int>(data.size()), status);
        };
        if (!callback)
            state.onReceive = {};
    });
}

void IDLINK_Session_Set_Channel_RcvIdleCb(int sid, uint8_t channel, IDLINK_IdleCallback callback, unsigned guard)
{
    WithChannel(sid, channel, guard, [=](Channel& state) {
        state.onIdle = [=] { callback(sid, channel); };
        if (!callback)
            state.onIdle = {};
    });
}

void IDLINK_Session_Set_CloseCb(int sid, uint8_t channel, IDLINK_ChannelCloseCallback callback, unsigned guard)
{
    WithChannel(sid, channel, guard, [=](Channel& state) {
        state.onClose = [=](int reason) { callback(sid, channel, reason); };
        if (!callback)
            state.onClose = {};
    });
}

int IDLINK_Session_Check(int sid, IDLINK_SESSION_INFO* info)
{
    IDLINK_SESSION_INFO_EX full{};
    full.size = sizeof *info;
    const int result = IDLINK_Session_Check_Ex(sid, &full);
    if (result != IDLINK_OK || !info)
        return result;
    *info = {full.mode,
             full.role,
             {},
             {},
             full.peerPort,
             full.packetsSent,
             full.packetsReceived,
             full.peerVersion,
             {},
             full.peerNatType,
             full.isProtected};
    std::ranges::copy(full.uid, info->uid);
    std::ranges::copy(full.peerIp, info->peerIp);
    std::ranges::copy(full.serverGroup, info->serverGroup);
    return IDLINK_OK;
}

int IDLINK_Session_Check_Ex(int sid, IDLINK_SESSION_INFO_EX* info)
{
    return Library().Call([&](Context&) -> int {
        if (!info || (info->size != sizeof(IDLINK_SESSION_INFO) && info->size != sizeof *info))
            return IDLINK_ERR_ARGUMENT;
        return Library().CallOn(sid, DescribeSession, info);
    });
}

int IDLINK_Session_Check_ByCallBackFn(int sid, IDLINK_SessionCloseCallback callback)
{
    return Library().CallOn(sid, [callback](Context&, Session& session) {
        if (callback)
            session.onEnd = callback;
        return IDLINK_OK;
    });
}

int IDLINK_Set_Partial_Encryption(int sid, int on)
{
    return Library().CallOn(sid, [on](Context&, Session& session) {
        session.scramblesPartially = on != 0 && session.peer.knowsPartial;
        return session.peer.knowsPartial ? IDLINK_OK : IDLINK_ERR_NO_PARTIAL;
    });
}

int IDLINK_Get_Remote_ProtocolVersion(int sid)
{
    return Library().CallOn(sid, [](Context&, Session& session) { return session.peer.protocolVersion; });
}

void IDLINK_Session_Close(int sid)
{
    WithSession(sid, CloseSession);
}

void IDLINK_Session_Lock()
{
    Library().Lock().lock();
}

void IDLINK_Session_unLock()
{
    Library().Lock().unlock();
}
