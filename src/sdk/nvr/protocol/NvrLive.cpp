// CNvrProtocol: the live thread, and the requests and messages of the live connections.
#include "base/CQivLog.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"

namespace QivSdk::Protocol {
namespace {

using namespace NVR;
using Qiv::CByteWriter;

constexpr size_t kTalkBlockSize = 960;
constexpr size_t kResultChannelOffset = 4;

} // namespace

void CNvrProtocol::LiveWork(const std::stop_token& stop)
{
    QIV_LOG_INFO("Enter CNvrProtocol threadLiveWork");
    while (!stop.stop_requested()) {
        Qiv::Deadline due = Qiv::kNever;
        const int channels = getLoginResult().channelCount;
        for (LiveChannel& live : m_live) {
            if (live.open && live.socket.channel < channels && m_ctrl.state == SOCKETCNTST_LOGINED)
                due = std::min(due, ServeLive(live));
        }
        if (const int result = m_liveSkManager.OnRecv(*this, due); result == _SOCKET_USERQUIT) {
            QIV_LOG_ERROR("Live socket recv error code=%d, quit thread!!", result);
            return;
        }
    }
    QIV_LOG_ERROR(" threadLiveWork PeekMsg: WMMSG_QUIT");
}

// Takes an open channel one step further towards its stream. Returns when to call again.
Qiv::Deadline CNvrProtocol::ServeLive(LiveChannel& live)
{
    if (live.socket.state != SOCKETCNTST_SWITCHKEYED)
        return KeepConnected(live.socket);

    std::lock_guard lock(live.mutex);
    if (live.open && live.socket.Move(SOCKETCNTST_SWITCHKEYED, SOCKETCNTST_WILLOPENVIDEO)) {
        if (live.request.redecode)
            OpenRedecVideo(live);
        else
            OpenVideo(live);
        live.socket.Advance(SOCKETCNTST_OPENVIDEOED);
    }
    return Qiv::kNever;
}

void CNvrProtocol::OpenVideo(LiveChannel& live)
{
    const int channel = live.socket.channel;
    QIV_LOG_INFO("OpenVideo channel=%d streamtype=%d", channel, live.request.streamType);
    QIV_LOG_INFO("CNvrProtocol::OpenVideo chn = %d", channel);
    CByteWriter payload;
    payload.U32Le(channel).U32Le(getLoginResult().liveTokens[channel]).U32Le(live.request.streamType);
    int sendResult = 0;
    Request(live.socket, Needs::Stream, CONTROL_MSG_OPEN_LIVEVIEW, LiveKeyByte(channel), payload.View(), &sendResult);
    QIV_LOG_INFO("open video cmd send rst=%d", sendResult);
}

void CNvrProtocol::OpenRedecVideo(LiveChannel& live)
{
    const int channel = live.socket.channel;
    QIV_LOG_INFO("CNvrProtocol::OpenVideo chn = %d", channel);
    CByteWriter payload;
    payload.U32Le(live.request.redecValue).U32Le(getLoginResult().liveTokens[channel]);
    payload.U32Le(live.request.pqMode).U32Le(live.request.redecMode);
    LiveRequest(channel, CONTROL_MSG_OPEN_REDEC_LIVEVIEW, LiveKeyByte(channel), payload.View());
}

void CNvrProtocol::StartVideo(int channel, const NvrLiveRequest& request)
{
    if (!IsNvrChannel(channel))
        return;
    LiveChannel& live = m_live[channel];
    std::lock_guard lock(live.mutex);
    // A stream that runs confirms the open with its next frame, which is right only if it is the one asked for.
    if (live.socket.HasStream() && (!live.open || live.refused || live.request != request))
        live.socket.Drop();
    live.request = request;
    live.refused = false;
    live.open = true;
    live.pending = true;
    m_liveSkManager.Wake();
}

int CNvrProtocol::CloseVideo(std::optional<uint8_t> key, int channel)
{
    if (!IsNvrChannel(channel))
        return QIVCMDRET_NO_ADAPTER;
    LiveChannel& live = m_live[channel];
    std::lock_guard lock(live.mutex);
    live.open = false;
    live.pending = false;
    if (!live.socket.HasStream())
        return QIVCMDRET_NO_ADAPTER;

    QIV_LOG_INFO("CloseVideo channel=%d", channel);
    if (!key) {
        live.socket.Drop();
        return QIVCMDRET_NO_ADAPTER;
    }
    int sendResult = 0;
    const int result = Request(live.socket, Needs::Stream, CONTROL_MSG_CLOSE_LIVEVIEW, *key,
                               CByteWriter().U32Le(channel).View(), &sendResult);
    QIV_LOG_INFO("CloseVideo clmd sendtimeout=%d", sendResult);
    if (result == QIVCMDRET_OK)
        live.socket.Move(SOCKETCNTST_OPENVIDEOED, SOCKETCNTST_SWITCHKEYED);
    else if (sendResult == _SOCKET_SERVERCLOSED)
        live.socket.Drop();
    return result;
}

int CNvrProtocol::LiveRequest(int channel, NVR_CONTROL_MSG_TYPE type, uint8_t key, Qiv::ByteView payload)
{
    if (!IsNvrChannel(channel))
        return QIVCMDRET_NO_ADAPTER;
    return Request(m_live[channel].socket, Needs::Stream, type, key, payload);
}

int CNvrProtocol::OpenTalk(uint8_t key, int channel)
{
    QIV_LOG_INFO("CNvrProtocol::OpenTalk chn = %d", channel);
    return LiveRequest(channel, CONTROL_MSG_OPEN_TALK, key, CByteWriter().U32Le(channel).View());
}

int CNvrProtocol::CloseTalk(uint8_t key, int channel)
{
    QIV_LOG_INFO("CNvrProtocol::CloseTalk chn = %d", channel);
    return LiveRequest(channel, CONTROL_MSG_CLOSE_TALK, key, CByteWriter().U32Le(channel).View());
}

int CNvrProtocol::SendTalkData(uint8_t key, Qiv::ByteView audio, int channel)
{
    QIV_LOG_INFO("CNvrProtocol::sendtalk chn = %d", channel);
    int result = QIVCMDRET_OK;
    do {
        const Qiv::ByteView block = audio.first(std::min(audio.size(), kTalkBlockSize));
        audio = audio.subspan(block.size());
        CByteWriter payload;
        payload.U32Le(channel).U32Le(static_cast<uint32_t>(block.size()));
        payload.Append(block).Zeros(kTalkBlockSize - block.size());
        result = LiveRequest(channel, CONTROL_MSG_TALK_DATA, key, payload.View());
    } while (result == QIVCMDRET_OK && !audio.empty());
    return result;
}

// The answer to an open or a close.
void CNvrProtocol::OnLiveResult(Received& received)
{
    const bool isOpen = received.head.type == CONTROL_MSG_OPEN_LIVEVIEW_RESP;
    const int channel = WordAt(received.record, kResultChannelOffset);
    if (!isOpen) {
        QIV_LOG_INFO("CONTROL_MSG_CLOSE_LIVEVIEW_RESP ver=%d", received.head.Version());
        QIV_LOG_INFO("CONTROL_MSG_CLOSE_LIVEVIEW_RESP chn=%d", channel);
    }
    if (!IsNvrChannel(channel))
        return;

    LiveChannel& live = m_live[channel];
    std::lock_guard lock(live.mutex);
    if (!isOpen) {
        live.socket.Move(SOCKETCNTST_OPENVIDEOED, SOCKETCNTST_SWITCHKEYED);
    } else if (live.open) {
        live.socket.Move(SOCKETCNTST_SWITCHKEYED, SOCKETCNTST_OPENVIDEOED);
        live.refused = WordAt(received.record, 0) != 0;
        live.pending = false;
    }
}

void CNvrProtocol::OnLiveFrame(Received& received)
{
    QIVDEC_DATA* const record = ParseFrame(received.frame);
    if (!record)
        return;

    // Some recorders answer an open with nothing but the stream.
    for (const int channel : {findLiveIndex(received.socket.sock.get()), int{record->channel}}) {
        if (IsNvrChannel(channel) && m_live[channel].pending && received.socket.HasStream() &&
            m_live[channel].pending.exchange(false)) {
            QIV_LOG_INFO("++++++++++CONTROL_MSG_VIDEO_FRAME m_bSendopenResult i = %d+++++++++", channel);
            OnNotify(LiveKeyByte(channel), kNvrReply, QIV_FALSE, CByteWriter().U32Le(0).U32Le(channel).View());
        }
    }
    if (m_media.live)
        m_media.live(record, static_cast<int>(sizeof *record + record->length), m_media.user);
}

int CNvrProtocol::findLiveIndex(I_Sock* sock)
{
    const tagSockDelegate& socket = GetSockDelegate(sock);
    return socket.role == Role::Live ? socket.channel : -1;
}

} // namespace QivSdk::Protocol
