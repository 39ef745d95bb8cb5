// The device's life and its live side. Playback and downloads are in NvrRecordings.cpp.
#include "sdk/nvr/device/CNvrApiImpl.h"

#include "base/CQivLog.h"

namespace QivSdk {
namespace {

constexpr int kUnsupportedRecordType = 5;

auto ToFile(const char* path)
{
    return [path](DecoderManager& decoder) { return decoder.SavePicture(path); };
}

auto ToBuffer(char* buffer, int* length)
{
    return [=](DecoderManager& decoder) {
        return *length = decoder.SavePicture2Buf(reinterpret_cast<unsigned char*>(buffer), *length);
    };
}

} // namespace

CNvrApiImpl::CNvrApiImpl()
    : CApiRef(DEVTYPE_NVR), m_download([this](QIVNVR_DownloadProgress progress) {
          Forward(&INvrAdapter::onEvent, QIVNVR_EVENT_DOWNLOAD, Qiv::BytesOf(progress));
      })
{
    m_AudioCodec.InitResample();
}

void CNvrApiImpl::Init(const char* ddnsHost, uint16_t ddnsPort, const char* host, uint16_t port, const char* uid,
                       const char* mac, const char* user, const char* password)
{
    std::lock_guard lock(m_initMutex);
    if (m_pOwnedAdapter || m_bWillRelease)
        return;
    m_pOwnedAdapter.reset(CNvrAdapterFactory::CreateAdapter(kNvrDeviceType));
    m_pOwnedAdapter->Init(
        {ddnsHost, ddnsPort, host, port, uid, mac, user, password},
        {&MediaCall, &PlayBackStartCall, &PlayBackCall, &DownLoadStartCall, &DownLoadCall, &DownLoadFailedCall, this});
    m_pAdapter = m_pOwnedAdapter.get();
}

void CNvrApiImpl::WillBeRelease()
{
    m_playback.Interrupt(true);
    std::lock_guard lock(m_initMutex);
    m_bWillRelease = true;
    if (m_pOwnedAdapter)
        m_pOwnedAdapter->WillBeRelease();
}

void CNvrApiImpl::Release()
{
    WillBeRelease();
    if (m_pOwnedAdapter) {
        m_pOwnedAdapter->CancelAllNetCmd();
        m_pOwnedAdapter->Release();
    }
    for (CNvrChannel& channel : m_channels)
        channel.Release();
    m_playback.Release();
    m_download.CloseFile();

    // Last, since recordings report through it and the rings are named after its address.
    m_pAdapter = nullptr;
    m_pOwnedAdapter.reset();
}

int CNvrApiImpl::Login(int* applicationWord, int* channelCount, int timeout)
{
    if (!m_pAdapter)
        return QIVCMDRET_NO_ADAPTER;
    int ownCount = 0;
    int* const count = channelCount ? channelCount : &ownCount;
    const int result = Forward(&INvrAdapter::Login, applicationWord, count, timeout);
    if (result == QIVCMDRET_OK)
        m_iChannels = *count;
    return result;
}

int CNvrApiImpl::Logout(int)
{
    m_playback.Interrupt(false);
    return m_pAdapter ? Forward(&INvrAdapter::Logout) : QIVCMDRET_NO_ADAPTER;
}

int CNvrApiImpl::CheckHandle()
{
    return m_pAdapter ? Forward(&INvrAdapter::GetHandleState) : QIVNVR_STATE_NO_ADAPTER;
}

int CNvrApiImpl::SetHookStream(StreamHook* hook, void* user)
{
    std::lock_guard lock(m_hookMutex);
    m_pHookStream = hook;
    m_pHookUser = user;
    return QIVCMDRET_OK;
}

CNvrApiImpl::Hook CNvrApiImpl::CurrentHook() const
{
    std::lock_guard lock(m_hookMutex);
    return {m_pHookStream ? *m_pHookStream : nullptr, m_pHookUser};
}

void CNvrApiImpl::MediaCall(QIVDEC_DATA* record, int length, void* self)
{
    auto& device = *static_cast<CNvrApiImpl*>(self);
    if (record->kind != QIVMEDIA_AUDIO)
        device.m_speed.MediaTransmitSpeed(length);
    if (const Hook hook = device.CurrentHook(); hook.function)
        hook.function(record, length, hook.user);
    else if (CNvrChannel* channel = device.ChannelAt(record->channel))
        channel->Put(*record);
}

int CNvrApiImpl::OpenVideo(int channelMask, QIVSTREAM_TYPE stream, QIVNVR_VIDEOMODE mode, QIVNVR_REDECPQMODE pqMode,
                           QIVNVR_REDECMODE redecMode, int redecValue, int timeout)
{
    if (!m_pAdapter)
        return QIVCMDRET_FAILED;
    std::lock_guard lock(m_liveMutex);
    int channels = m_iChannels;
    QIV_LOG_INFO("OpenVideo total channels = %d", channels);
    if (channels <= 0) {
        QIV_LOG_INFO("open video in loop, %d", channels);
        channels = Forward(&INvrAdapter::GetChannelsFromLoginResult, timeout);
        if (channels <= 0) {
            QIV_LOG_ERROR("Open video timeout, can not get totoal channels");
            return QIVCMDRET_NOT_SENT;
        }
        m_iChannels = channels;
    }

    const bool usesRings = !CurrentHook().function;
    for (int channel = 0; usesRings && channel < std::min(channels, kNvrChannels); ++channel) {
        if (HasChannel(channelMask, channel)) {
            m_channels[channel].MakeRings({m_pAdapter, channel}, channels);
            m_channels[channel].DropUnread();
        }
    }
    MediaSpeedReset();
    return Forward(&INvrAdapter::OpenVideo, channelMask, stream, mode, pqMode, redecMode, redecValue, timeout);
}

int CNvrApiImpl::CloseVideo(int channelMask, int timeout)
{
    std::lock_guard lock(m_liveMutex);
    const int result = Forward(&INvrAdapter::CloseVideo, channelMask, timeout);
    const bool usesRings = !CurrentHook().function;
    for (int channel = 0; usesRings && channel < kNvrChannels; ++channel) {
        if (HasChannel(channelMask, channel))
            m_channels[channel].DropUnread();
    }
    MediaSpeedReset();
    return result;
}

int CNvrApiImpl::GetVideoData(int channel, char** out, int* outLength, QIVDECFMT format)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live && out && outLength ? live->GetVideoData(out, outLength, format) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetRawVideoData(int channel, char* buffer, int size, int* length)
{
    CNvrChannel* const live = ChannelAt(channel);
    if (live && buffer && length && live->GetRawVideoData(buffer, size, length) == QIVCMDRET_OK)
        return QIVCMDRET_OK;
    QIV_LOG_ERROR("GetRawVideoData failed!!");
    return QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetRawVideoData2(int channel, char** out, int size, int* outLength)
{
    const CStreamBuff* const reader = IsNvrChannel(channel) ? m_channels[channel].VideoReader() : nullptr;
    if (reader && out && outLength)
        return m_channels[channel].GetRawVideoData2(out, size, outLength);
    QIV_LOG_INFO("GetRawVideoData %08x %08x %08x %d", LoggedAddress(out), LoggedAddress(outLength),
                 LoggedAddress(reader), channel);
    return QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetAudioData(int channel, char** out, int* outLength)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live && out && outLength ? live->GetAudioData(out, outLength) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::AudioResampled(const char* pcm, int length, char* out)
{
    std::lock_guard lock(m_resampleMutex);
    return m_AudioCodec.Resampled(pcm, length, out);
}

int CNvrApiImpl::SnapPic2File(int channel, const char* path)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live && path ? live->SnapDecoded(ToFile(path)) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::SnapPic2Buffer(int channel, char* buffer, int* length)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live && buffer && length ? live->SnapDecoded(ToBuffer(buffer, length)) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::SnapPicRawdataFile(int channel, const char* path)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live && path ? live->SnapRaw(ToFile(path)) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::SnapPicRawdataBuffer(int channel, char* buffer, int* length)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live && buffer && length ? live->SnapRaw(ToBuffer(buffer, length)) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::StartRecord(int channel, const char* path, QIVRECORDTYPE type)
{
    if (!IsNvrChannel(channel) || !path)
        return QIVCMDRET_ARGS_ERROR;
    if (type != QIVRECORDTYPE_MP4)
        return kUnsupportedRecordType;
    return m_channels[channel].StartRecord({m_pAdapter, channel}, path, &RecordErrorCallBack, this);
}

int CNvrApiImpl::StopRecord(int channel)
{
    CNvrChannel* const live = ChannelAt(channel);
    return live ? live->StopRecord() : QIVCMDRET_FAILED;
}

int CNvrApiImpl::RecordErrorCallBack(QIVRECORD_ERROR error, int /*channel*/, void* self)
{
    if (error == QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE)
        QIV_LOG_INFO("RecordErrorCallBack get QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE");
    if (error >= QIVRECORD_ERROR_NO_ENOUGH_SPACE && error <= QIVRECORD_ERROR_WRITE_FILE)
        static_cast<CNvrApiImpl*>(self)->Forward(&INvrAdapter::onEvent, error, Qiv::ByteView());
    return 0;
}

} // namespace QivSdk
