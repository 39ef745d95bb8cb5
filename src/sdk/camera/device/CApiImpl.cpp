#include "sdk/camera/device/CApiImpl.h"

#include "base/Text.h"

#include <utility>

namespace QivSdk {

using namespace Protocol;

namespace {

struct RecorderEvent {
    QIVRECORD_ERROR error;
    int32_t id;
};

constexpr RecorderEvent kRecorderEvents[] = {
    {QIVRECORD_ERROR_NO_ENOUGH_SPACE, RECORD_NO_ENOUGE_SPACE},
    {QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE, RECORD_ACHIEVE_FILE_MAXSIZE},
    {QIVRECORD_ERROR_RESOLUTION_CHANGE, RECORD_RESOLUTION_CHANGE},
    {QIVRECORD_ERROR_PATH_NOT_EXIST, RECORD_FILE_PATH_NOEXIST},
    {QIVRECORD_ERROR_WRITE_FILE, RECORD_WRITE_ERROR},
};

// Asks the state thread for the line about audio that the sink could not take.
constexpr uint32_t kAudioDropped = 0xff000010;
// Asks the state thread to log in until the session is up.
constexpr uint32_t kLogInUntilUp = 0xff000011;

std::string RingName(const char* prefix, const void* owner)
{
    return Qiv::Format("%s%p", prefix, owner);
}

} // namespace

CApiImpl::CApiImpl()
    : CApiRef(DEVTYPE_IPC), m_live(RingName("APIIMPL_VIDEO", &m_adapter), RingName("APIIMPL_AUDIO", &m_adapter),
                                   [this] { m_stateCodes.PostMsgOnce(kAudioDropped); }),
      m_playback(RingName("APIIMPL_PBVIDEO", &m_adapter), RingName("APIIMPL_PBAUDIO", &m_adapter),
                 [this] { m_stateCodes.PostMsgOnce(kAudioDropped); })
{}

bool CApiImpl::Init(const tagUsrInfo& info, QIVDEV_TYPE type)
{
    m_bH265 = type == QIVIPC_H265;
    m_record.Init(m_live.VideoName(), CMediaRings::kVideoBytes, CMediaRings::kVideoFrames, m_live.AudioName(),
                  CMediaRings::kAudioBytes, CMediaRings::kAudioFrames, RecordErrorCallBack, this);
    Commands().SetUsrInfo(
        info, {std::bind_front(&CApiImpl::MediaCall, this), std::bind_front(&CApiImpl::FrameCompressionCall, this)},
        std::bind_front(&CApiImpl::StateCall, this));
    return m_stateThread.Start("camera-state", std::bind_front(&CApiImpl::RunStateThread, this));
}

void CApiImpl::WillBeRelease()
{
    Commands().WillBeRelease();
    m_live.EndWaits();
    m_playback.EndWaits();
}

void CApiImpl::Release()
{
    if (std::exchange(m_bReleased, true))
        return;
    WillBeRelease();
    m_stateThread.Stop();
    Commands().Release();
    m_record.StopRecord();
    QIV_LOG_INFO("CApiImpl::Release()");
}

int CApiImpl::GetHandleState(int* state)
{
    const QIVHANDLE_STATE current = Commands().GetHandleState(kDispatcherApp, nullptr);
    if (state)
        *state = current;
    return QIVCMDRET_OK;
}

void CApiImpl::MediaCall(const Qiv::MediaRecord& record, bool isPlayback)
{
    if (!isPlayback && record.header.kind == QIVMEDIA_VIDEO)
        m_frameRate = record.header.frameRate;
    (isPlayback ? m_playback : m_live).Put(record);
}

void CApiImpl::FrameCompressionCall(bool isH265, bool isPlayback)
{
    if (!isPlayback)
        m_bH265 = isH265;
}

// Runs on the protocol's threads, which a new login would have to stop: the work is the state thread's.
void CApiImpl::StateCall(uint32_t code)
{
    if (code == CONNECT_ERR_EVENT || code == kForcedReconnect) {
        m_live.NoteGap();
        Commands().PostEventOnce({static_cast<int32_t>(code)});
    }
    if (code == PROTOCOL_VIDEOREST)
        m_live.Clear();
    m_stateCodes.PostMsgOnce(code);
}

void CApiImpl::KeepLoggingIn(int timeout)
{
    m_adapter.WantSession(timeout);
    m_stateCodes.PostMsgOnce(kLogInUntilUp);
}

void CApiImpl::RunStateThread(const std::stop_token& stop)
{
    while (const auto code = m_stateCodes.WaitMsg(stop)) {
        if (*code == CONNECT_ERR_EVENT || *code == kForcedReconnect || *code == kLogInUntilUp)
            m_adapter.LogInAgain(stop);
        else if (*code == PROTOCOL_VIDEOREST)
            m_adapter.RestoreStreams();
        else if (*code == kAudioDropped) {
            m_live.ReportDropped();
            m_playback.ReportDropped();
        } else if (*code == PROTOCOL_CHECKUSRINFO && Commands().AreCredentialsRefused())
            Commands().Reconnect();
    }
}

int CApiImpl::RecordErrorCallBack(QIVRECORD_ERROR error, int /*channel*/, void* user)
{
    for (const RecorderEvent& event : kRecorderEvents) {
        if (event.error == error)
            static_cast<CApiImpl*>(user)->Commands().PostEvent({event.id});
    }
    return 0;
}

int CApiImpl::OpenVideo(QIVSTREAM_TYPE stream, int timeout)
{
    m_live.SkipUnread();
    return m_adapter.OpenVideo(stream, timeout);
}

int CApiImpl::CloseVideo(int timeout)
{
    const int result = m_adapter.IsPlayback() ? m_adapter.ClosePBVideo(timeout) : Commands().CloseVideo(timeout);
    m_live.ClearVideo();
    return result;
}

int CApiImpl::OpenAudio(QIVSTREAM_TYPE stream, int timeout)
{
    return SwitchAudio(QIV_TRUE, [&] { return Commands().OpenAudio(stream, timeout); });
}

int CApiImpl::CloseAudio(int timeout)
{
    return SwitchAudio(QIV_FALSE, [&] { return Commands().CloseAudio(timeout); });
}

// A file has a sound track from its start or not at all, so audio stays as it is while recording.
int CApiImpl::SwitchAudio(QIV_BOOL on, const std::function<int()>& request)
{
    if (m_adapter.IsPlayback())
        return QIVCMDRET_FAILED;
    {
        std::lock_guard lock(m_recordMutex);
        if (m_record.IsRecord())
            return QIVCMDRET_SNAP_BUSY;
        m_record.WillSetAudioState(QIV_TRUE);
    }
    const int result = request();
    if (result == QIVCMDRET_OK || !on) // a close holds even when it could not be sent
        m_record.SetRecordAudio(on);
    m_record.WillSetAudioState(QIV_FALSE);
    return result;
}

int CApiImpl::OpenTalk(int timeout)
{
    return m_adapter.IsPlayback() ? QIVCMDRET_FAILED : Commands().OpenTalk(timeout);
}

int CApiImpl::CloseTalk(int timeout)
{
    return m_adapter.IsPlayback() ? QIVCMDRET_FAILED : Commands().CloseTalk(timeout);
}

int CApiImpl::SendTalkData(const char* data, int length)
{
    if (!data)
        return QIVCMDRET_ARGS_ERROR;
    return m_adapter.IsPlayback() ? QIVCMDRET_FAILED : Commands().SendTalkData(data, length);
}

int CApiImpl::OpenPBVideo(int pathKind, const char* fileName, int* seconds, int timeout)
{
    m_playback.Clear();
    return m_adapter.OpenPBVideo(pathKind, fileName, seconds, timeout);
}

int CApiImpl::SeekPBVideo(unsigned seconds, int timeout)
{
    m_playback.Clear();
    return Commands().SeekPBVideo(seconds, timeout);
}

int CApiImpl::GetRawData(char* buffer, int size, int* length)
{
    if (!buffer || size < 0 || !length)
        return QIVCMDRET_ARGS_ERROR;
    *length = Rings().GetVideo({buffer, static_cast<size_t>(size)});
    return QIVCMDRET_OK;
}

int CApiImpl::GetVideoData(char** data, int* length, QIVDECFMT format)
{
    if (!data || !length || !Qiv::Media::CRecordDecoder::IsPictureFormat(format))
        return QIVCMDRET_ARGS_ERROR;
    const std::string_view record = Qiv::AsText(Rings().GetPicture(format));
    *data = const_cast<char*>(record.data()); // the decoder's block
    *length = static_cast<int>(record.size());
    return record.empty() ? QIVCMDRET_FAILED : QIVCMDRET_OK;
}

int CApiImpl::GetAudioData(char** data, int* length, int* sampleBytes)
{
    if (!data || !length)
        return QIVCMDRET_ARGS_ERROR;
    const std::string_view record = Qiv::AsText(Rings().GetAudio());
    *length = static_cast<int>(record.size());
    if (record.empty())
        return QIVCMDRET_FAILED;
    *data = const_cast<char*>(record.data()); // the reader's own copy
    if (sampleBytes)
        *sampleBytes = static_cast<int>(record.size() - sizeof(QIVDEC_DATA));
    return QIVCMDRET_OK;
}

int CApiImpl::NetSnap(int timeout, char* picture, int* length)
{
    if (!length || *length <= 0)
        return QIVCMDRET_ARGS_ERROR;
    int size = *length - 1;
    const int result = Commands().SnapPicture(timeout, picture, &size);
    if (result == QIVCMDRET_OK)
        *length = size;
    return result;
}

int CApiImpl::StartRecord2(QIVRECORDTYPE type, const char* path, long long spaceKilobytes)
{
    if (!path)
        return QIVCMDRET_ARGS_ERROR;
    std::lock_guard lock(m_recordMutex);
    if (m_record.IsWillSetAudio())
        return QIVCMDRET_SNAP_BUSY;
    m_record.SetStreamType(m_bH265 ? QIVIPC_H265 : QIVIPC_H264);
    if (const uint32_t frameRate = m_frameRate)
        m_record.SetRecordFrameRate(static_cast<int>(frameRate));
    return m_record.StartRecord2(type, path, spaceKilobytes);
}

} // namespace QivSdk
