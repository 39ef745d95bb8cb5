// CNvrProtocol: the playback thread, and the requests and messages of the playback connection.
#include "base/CQivLog.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"

#include <cinttypes>

namespace QivSdk::Protocol {
namespace {

using namespace NVR;
using Qiv::CByteWriter;

constexpr size_t kSecondTextSize = 256;
constexpr size_t kStopPayloadSize = 16;

CByteWriter OpenPayload(uint32_t token, const NvrPlaybackRequest& request)
{
    CByteWriter payload;
    payload.U32Le(token).U32Le(request.values[0]).U32Le(request.values[1]).U32Le(request.values[2]);
    payload.U32Le(request.channels).U32Le(request.videoMode);
    return payload;
}

} // namespace

void CNvrProtocol::PlaybackWork(const std::stop_token& stop)
{
    QIV_LOG_INFO("Enter CNvrProtocol threadPlaybackWork");
    while (!stop.stop_requested()) {
        const Qiv::Deadline downloadDue = ServeDownload();
        if (m_playbackSkManager.OnRecv(*this, std::min(downloadDue, ServePlayback())) == _SOCKET_USERQUIT) {
            QIV_LOG_INFO("openPBThread 008 _SOCKET_USERQUIT == m_playbackSkManager.OnRecv(this, err) return");
            return;
        }
    }
    QIV_LOG_ERROR(" threadPlaybackWork PeekMsg: WMMSG_QUIT");
}

// Takes an open playback one step further towards its stream. Returns when to call again.
Qiv::Deadline CNvrProtocol::ServePlayback()
{
    std::unique_lock lock(m_playbackMutex);
    if (!m_srOpenPBVideo || m_ctrl.state != SOCKETCNTST_LOGINED)
        return Qiv::kNever;
    if (!m_playback.Move(SOCKETCNTST_SWITCHKEYED, SOCKETCNTST_WILLOPENVIDEO)) {
        lock.unlock();
        return KeepConnected(m_playback);
    }

    QIV_LOG_INFO("openPBThread 005 SOCKETCNTST_SWITCHKEYED == st and will set st = SOCKETCNTST_WILLOPENVIDEO");
    QIV_LOG_ERROR("threadPlayback connect successful will openplayback");
    const NvrPlaybackRequest& request = *m_srOpenPBVideo;
    QIV_LOG_INFO("OpenPlayBack by %s", request.mac.empty() ? "channel" : "mac");
    if (request.mac.empty())
        OpenPlayBack(request);
    else
        OpenPlayBackByMac(request);
    m_playback.Advance(SOCKETCNTST_OPENVIDEOED);
    QIV_LOG_INFO("openPBThread 006 OpenPlayBack and st = SOCKETCNTST_OPENVIDEOED channels:%d", request.channels);
    return Qiv::kNever;
}

int CNvrProtocol::OpenPlayBack(const NvrPlaybackRequest& request)
{
    const int result = Request(m_playback, Needs::Key, CONTROL_MSG_START_PLAY, kSessionKeyByte,
                               OpenPayload(getLoginResult().playbackToken, request).View());
    if (result == QIVCMDRET_OK)
        QIV_LOG_ERROR("OpenPlayBack successful!!!!!!!!!!!");
    return result;
}

int CNvrProtocol::OpenPlayBackByMac(const NvrPlaybackRequest& request)
{
    QIV_LOG_INFO("OpenPlayBackByMac");
    CByteWriter payload = OpenPayload(getLoginResult().playbackToken, request);
    payload.Text(request.mac, kMacSize).Text(request.text, kSecondTextSize);
    const int result = Request(m_playback, Needs::Key, CONTROL_MSG_START_PLAY_MAC, kSessionKeyByte, payload.View());
    if (result == QIVCMDRET_OK)
        QIV_LOG_ERROR("OpenPlayBackByMac successful!!!!!!!!!!!");
    return result;
}

void CNvrProtocol::StartPBVideo(NvrPlaybackRequest request)
{
    request.mac.clear();
    StartPBVideoByMac(std::move(request));
}

void CNvrProtocol::StartPBVideoByMac(NvrPlaybackRequest request)
{
    QIV_LOG_INFO("openPB,set m_srOpenPBVideo.bOpenedb to TRUE!! channels:%d", request.channels);
    std::lock_guard lock(m_playbackMutex);
    m_srOpenPBVideo = std::move(request);
    m_bSendopenPBResult = true;
    m_playback.Drop(); // Only a new connection tells the new playback's frames from the last one's.
}

int CNvrProtocol::ClosePlayBack(std::optional<uint8_t> key)
{
    QIV_LOG_INFO("CNvrProtocol::ClosePlayBack");
    std::lock_guard lock(m_playbackMutex);
    m_srOpenPBVideo.reset();
    m_bSendopenPBResult = false;
    QIV_LOG_INFO("CNvrProtocol::ClosePlayBack set m_srOpenPBVideo.bOpened = QIV_FALSE");

    const int result =
        key ? Request(m_playback, Needs::Stream, CONTROL_MSG_STOP_PLAY, *key, Qiv::Bytes(kStopPayloadSize))
            : QIVCMDRET_NO_ADAPTER;
    m_playback.Drop();
    if (result == QIVCMDRET_OK)
        QIV_LOG_INFO("ClosePlayBack successful!!!!!!!!!!!");
    return result;
}

int CNvrProtocol::playBackCmd(uint8_t key, NVR_CONTROL_MSG_TYPE type, int first, int second)
{
    return Request(m_playback, Needs::Stream, type, key, CByteWriter().U32Le(second).U32Le(first).View());
}

// Reports the open playback's start, once. False when the frame is not of that playback.
bool CNvrProtocol::ConfirmPlayback(const Received& received)
{
    std::lock_guard lock(m_playbackMutex);
    if (&received.socket != &m_playback || !m_srOpenPBVideo || !m_playback.HasStream())
        return false;
    if (std::exchange(m_bSendopenPBResult, false)) {
        if (received.head.type == CONTROL_MSG_PB_VIDEO_FRAME)
            QIV_LOG_INFO("++++++++++CONTROL_MSG_PB_VIDEO_FRAME m_bSendopenPBResult+++++++++");
        if (m_media.playbackStart)
            m_media.playbackStart(m_media.user);
        OnNotify(received.head.keyByte, kNvrPlaybackStarted, QIV_FALSE, {});
    }
    return true;
}

void CNvrProtocol::OnPlaybackStarted(Received& received)
{
    if (ConfirmPlayback(received))
        m_playback.Advance(SOCKETCNTST_LOGINED);
}

void CNvrProtocol::OnPlaybackFrame(Received& received)
{
    QIVDEC_DATA* const record = ParseFrame(received.frame);
    if (!record)
        return;
    QIV_LOG_INFO("CONTROL_MSG_PB_VIDEO_FRAME frameInfo: channel = %d,time = %" PRIu64 ",pts = %" PRIu64
                 ", len = %u,type = %u,frameTag =%u,picWidth = %u,frameRate =%u ",
                 record->channel, record->time, record->pts, record->length, record->kind, record->index, record->width,
                 record->frameRate);
    if (ConfirmPlayback(received) && m_media.playback)
        m_media.playback(record, static_cast<int>(sizeof *record + record->length), m_media.user);
}

// The recorder may hang up at the end of a playback, which must not make it start over.
void CNvrProtocol::OnPlaybackLost()
{
    std::lock_guard lock(m_playbackMutex);
    if (m_bSendopenPBResult || !m_playback.HasStream())
        m_playback.state = SOCKETCNTST_NONE;
}

} // namespace QivSdk::Protocol
