// The session's media connection.
#include "sdk/camera/protocol/CTarvelProtocol.h"

#include "base/CByteReader.h"
#include "base/Text.h"
#include "sdk/camera/protocol/Payloads.h"
#include "sdk/camera/protocol/Timing.h"
#include "sdk/camera/protocol/Wire.h"

#include <utility>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

constexpr size_t kPlaybackNameSize = 256;

struct AnsweredRequest {
    uint32_t command;
    RequestKind kind;
    size_t answerSize;
};

constexpr AnsweredRequest kAnsweredRequests[] = {
    {MEDIA_MSG_OPEN_VIDEO, kOpenVideoRequest, 8},      {MEDIA_MSG_OPEN_AUDIO, kOpenAudioRequest, 4},
    {MEDIA_MSG_OPEN_TALK, kOpenTalkRequest, 4},        {MEDIA_MSG_CLOSE_TALK, kCloseTalkRequest, 4},
    {MEDIA_MSG_OPEN_PLAYBACK, kOpenPBVideoRequest, 8}, {MEDIA_MSG_SEEK_PLAYBACK, kSeekPBVideoRequest, 8},
};

int MediaResult(uint32_t word)
{
    switch (word) {
    case kAccepted:
        return QIVCMDRET_OK;
    case kWrongCredentials:
        return QIVCMDRET_FAILED;
    case kTooManyUsers:
        return QIVCMDRET_DEV_REFUSED_3;
    default:
        return QIVCMDRET_UNKNOWN;
    }
}

bool IsMediaFrame(uint32_t command)
{
    return command >= MEDIA_MSG_LIVE_VIDEO && command <= MEDIA_MSG_PLAYBACK_AUDIO;
}

} // namespace

// Until the login is through, a media connection that fails is simply made again. After it, that ends the session,
// unless a close could not be sent: then a new connection is the only way to stop the stream.
void CTarvelProtocol::threadMeidaWork(const std::stop_token& stop)
{
    for (bool isRenewal = false; !stop.stop_requested();) {
        bool hasUnsentClose = false;
        if (ConnectMedia(stop)) {
            m_bOnlyMediaReconnect = false;
            SetMediaReady(true);
            if (isRenewal)
                OnStateChange(PROTOCOL_VIDEOREST);
            ServeMedia();
            hasUnsentClose = m_bOnlyMediaReconnect;
        }
        const bool isLoggedIn = SetMediaReady(false);
        m_media.Close();

        isRenewal = isLoggedIn && hasUnsentClose;
        if (isRenewal)
            OnNotify({kMediaChannel, kClearAll});
        else if (isLoggedIn)
            break;
        else
            Qiv::PauseUntil(stop, Qiv::After(kConnectRetryPause));
    }
    m_control.Abort();
}

bool CTarvelProtocol::ConnectMedia(const std::stop_token& stop)
{
    m_bVideoExpected = m_bStaleFileComing = false;
    if (Connect(m_media, stop) != _SOCKET_OK)
        return false;
    if (m_bIsEncrypt)
        return MediaEncrypt();
    m_media.StayClear();
    return true;
}

bool CTarvelProtocol::MediaEncrypt()
{
    return m_media.ExchangeKey(Qiv::After(kSilenceLimit));
}

void CTarvelProtocol::ServeMedia()
{
    // The answer to an open is a frame too, so it starts the watch.
    Qiv::Deadline videoDue = Qiv::kNever;
    while (!m_media.IsAborted()) {
        if (const auto frame = m_media.Receive(videoDue))
            OnMediaFrame(*frame);
        else if (m_bVideoExpected && !m_media.IsAborted())
            OnStateChange(PROTOCOL_CHECKUSRINFO);
        videoDue = m_bVideoExpected ? Qiv::After(kNoVideoLimit) : Qiv::kNever;
    }
}

void CTarvelProtocol::OnMediaFrame(const Frame& frame)
{
    if (IsMediaFrame(frame.command)) {
        OnMediaData(frame);
    } else if (frame.command == MEDIA_MSG_SNAP_FILE_DATA || frame.command == MEDIA_MSG_SNAP_FILE_END) {
        OnPictureFile(frame);
    } else {
        for (const AnsweredRequest& request : kAnsweredRequests) {
            if (frame.command == AnswerTo(request.command) && frame.payload.size() >= request.answerSize)
                OnMediaAnswer(request.kind, {frame.command, frame.payload.first(request.answerSize)});
        }
    }
}

void CTarvelProtocol::OnMediaData(const Frame& frame)
{
    auto record = ParseMediaFrame(frame.command, frame.payload);
    if (!record)
        return;
    const bool isPlayback = frame.command >= MEDIA_MSG_PLAYBACK_VIDEO;
    if (record->header.kind == QIVMEDIA_VIDEO) {
        NoteCompression(record->header.codec == QIVCODEC_H265, isPlayback);
        m_callbacks.stream.media(*record, isPlayback);
        return;
    }
    while (!record->data.empty())
        m_callbacks.stream.media(TakeAudioBlock(*record), isPlayback);
}

void CTarvelProtocol::OnMediaAnswer(const RequestKind& request, const Frame& frame)
{
    Qiv::CByteReader reader(frame.payload);
    const MediaAnswer answer{MediaResult(reader.U32Le()), reader.I32Le()};
    if (frame.command == AnswerTo(MEDIA_MSG_OPEN_VIDEO) && answer.result == QIVCMDRET_OK)
        NoteCompression(answer.value == 1, false);
    OnNotify({kMediaChannel, request.name, frame.command, false, Qiv::BytesOf(answer)});
}

void CTarvelProtocol::NoteCompression(bool isH265, bool isPlayback)
{
    if (std::exchange(m_bIsH265[isPlayback], isH265) != isH265)
        m_callbacks.stream.frameCompression(isH265, isPlayback);
}

void CTarvelProtocol::OnPictureFile(const Frame& frame)
{
    if (frame.command == MEDIA_MSG_SNAP_FILE_DATA) {
        if (!m_bStaleFileComing)
            m_pictureFiles.Append(frame.payload);
        return;
    }
    Qiv::CByteReader reader(frame.payload);
    const MediaAnswer status{reader.I32Le()};
    if (reader.Ok() && !m_bStaleFileComing.exchange(false))
        OnNotify({kMediaChannel, kSnapRequest.name, frame.command, false, Qiv::BytesOf(status)});
}

// If the stale file never comes, the next request's own file is dropped in its place. That request must not wait for
// a stale file in turn, or every later one would fail too.
void CTarvelProtocol::AbandonPictureFile()
{
    m_bStaleFileComing = !m_bFileFollowsStale;
}

int CTarvelProtocol::SendMediaFrame(uint32_t command, CFrameChannel::Pieces pieces)
{
    return IsLoggedIn() && m_media.Send(command, pieces) ? QIVCMDRET_OK : QIVCMDRET_SEND_FAILED;
}

int CTarvelProtocol::SendMediaRequest(uint32_t command, Qiv::ByteView arguments)
{
    return SendMediaFrame(command, {Credentials(), Qiv::BytesOf(GroupId()), arguments});
}

int CTarvelProtocol::SendClose(uint32_t command, Qiv::ByteView arguments)
{
    m_bOnlyMediaReconnect = IsLoggedIn();
    const int result = SendMediaRequest(command, arguments);
    if (result == QIVCMDRET_OK)
        m_bOnlyMediaReconnect = false;
    return result;
}

int CTarvelProtocol::OpenVideo(QIVSTREAM_TYPE stream)
{
    m_bVideoExpected = true;
    return SendMediaRequest(MEDIA_MSG_OPEN_VIDEO, Qiv::BytesOf(stream));
}

int CTarvelProtocol::CloseVideo(QIVSTREAM_TYPE stream)
{
    m_bVideoExpected = false;
    return SendClose(MEDIA_MSG_CLOSE_VIDEO, Qiv::BytesOf(stream));
}

int CTarvelProtocol::OpenAudio(QIVSTREAM_TYPE stream)
{
    return SendMediaRequest(MEDIA_MSG_OPEN_AUDIO, Qiv::BytesOf(stream));
}

int CTarvelProtocol::CloseAudio(QIVSTREAM_TYPE stream)
{
    return SendClose(MEDIA_MSG_CLOSE_AUDIO, Qiv::BytesOf(stream));
}

int CTarvelProtocol::OpenTalk()
{
    return SendMediaRequest(MEDIA_MSG_OPEN_TALK);
}

int CTarvelProtocol::CloseTalk()
{
    return SendClose(MEDIA_MSG_CLOSE_TALK);
}

int CTarvelProtocol::SendTalkData(Qiv::ByteView pcm)
{
    return SendMediaFrame(MEDIA_MSG_TALK_DATA, {Qiv::BytesOf(static_cast<uint32_t>(pcm.size())), pcm});
}

int CTarvelProtocol::OpenPBVideo(int pathKind, std::string_view fileName)
{
    if (fileName.size() >= kPlaybackNameSize)
        return QIVCMDRET_ARGS_ERROR;
    return SendMediaRequest(MEDIA_MSG_OPEN_PLAYBACK,
                            Qiv::CByteWriter().U32Le(pathKind).Text(fileName, kPlaybackNameSize).View());
}

int CTarvelProtocol::SeekPBVideo(uint32_t seconds)
{
    return SendMediaRequest(MEDIA_MSG_SEEK_PLAYBACK, Qiv::BytesOf(seconds));
}

int CTarvelProtocol::PausePBVideo()
{
    return SendMediaRequest(MEDIA_MSG_PAUSE_PLAYBACK);
}

int CTarvelProtocol::ResumePBVideo()
{
    return SendMediaRequest(MEDIA_MSG_RESUME_PLAYBACK);
}

int CTarvelProtocol::ClosePBVideo()
{
    return SendClose(MEDIA_MSG_CLOSE_PLAYBACK);
}

int CTarvelProtocol::SnapFile2(const tagGetSnapFileMsg& file)
{
    Qiv::CByteWriter request;
    request.Text(Qiv::FieldText(file.path), sizeof file.path).U32Le(file.type);
    request.U64Le(file.startTime).U64Le(file.endTime).Text(Qiv::FieldText(file.name), sizeof file.name);
    return RequestPictureFile(MEDIA_MSG_SNAP_FILE, request.View());
}

int CTarvelProtocol::SnapFileNew(const tagGetSnapFileNewMsg& file)
{
    Qiv::CByteWriter request;
    request.U64Le(file.time).U32Le(file.type).Text(Qiv::FieldText(file.name), sizeof file.name);
    return RequestPictureFile(MEDIA_MSG_SNAP_FILE_NEW, request.View());
}

int CTarvelProtocol::RequestPictureFile(uint32_t command, Qiv::ByteView arguments)
{
    m_bFileFollowsStale = m_bStaleFileComing.load();
    return SendMediaFrame(command, {Credentials(), arguments});
}

} // namespace QivSdk::Protocol
