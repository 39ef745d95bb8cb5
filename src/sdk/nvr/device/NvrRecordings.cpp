// CNvrApiImpl: playback and downloads.
#include "base/CQivLog.h"
#include "sdk/nvr/device/CNvrApiImpl.h"

namespace QivSdk {

void CNvrApiImpl::PreparePlayback(int channelMask, bool byMac)
{
    // With a hook installed the playback gets no adapter, because PlayBackCall then passes the
    // frames to the hook and puts none into m_playback.
    m_playback.Open(CurrentHook().function ? nullptr : m_pAdapter.load(), channelMask, byMac);
}

int CNvrApiImpl::OpenPlayBack(int channelMask, unsigned first, unsigned second, unsigned third, QIVNVR_VIDEOMODE mode,
                              int timeout)
{
    QIV_LOG_INFO("CNvrApiImpl::OpenPlayBack enter channels:%d", channelMask);
    if (!m_pAdapter)
        return QIVCMDRET_FAILED;
    // Held until the adapter's call has returned, so that opening, commands and closing follow one
    // another and m_playback stays in step with what the adapter was told.
    std::lock_guard lock(m_playbackMutex);
    MediaSpeedReset();
    // Has to precede the request: frames can arrive on another thread as soon as the adapter has
    // it, and PlayBackCall drops those that come while TakesFrames() is false.
    PreparePlayback(channelMask, false);
    QIV_LOG_INFO("CNvrApiImpl::OpenPlayBack before m_pAdapter->OpenPlayBack channels:%d", channelMask);
    return Forward(&INvrAdapter::OpenPlayBack, channelMask, first, second, third, mode, timeout);
}

int CNvrApiImpl::OpenPlayBackByMac(int channelMask, unsigned first, unsigned second, unsigned third,
                                   QIVNVR_VIDEOMODE mode, const char* mac, const char* text, int timeout)
{
    QIV_LOG_INFO("CNvrApiImpl::OpenPlayBackMac enter channels:%d", channelMask);
    if (!m_pAdapter)
        return QIVCMDRET_FAILED;
    std::lock_guard lock(m_playbackMutex);
    PreparePlayback(channelMask, true);
    QIV_LOG_INFO("CNvrApiImpl::OpenPlayBackByMac before m_pAdapter->OpenPlayBackBy channels:%d", channelMask);
    return Forward(&INvrAdapter::OpenPlayBackByMac, channelMask, first, second, third, mode, mac, text, timeout);
}

int CNvrApiImpl::PlayBackCmd(QIVNVR_PBCMD command, int value, int playValue, int)
{
    if (!m_pAdapter)
        return QIVCMDRET_FAILED;
    std::lock_guard lock(m_playbackMutex);
    // Only a playback command other than these two restarts m_playback, and it does so before the
    // adapter hears of it. These two, and commands that are not for a playback, go to the adapter
    // alone.
    if (IsPlaybackCommand(command) && command != QIVNVR_PBCMD_1 && command != QIVNVR_PBCMD_2)
        m_playback.Restart(command, playValue);
    return Forward(&INvrAdapter::PlayBackCmd, command, value, playValue);
}

int CNvrApiImpl::ClosePlayback(int)
{
    std::lock_guard lock(m_playbackMutex);
    // Closed on this side first, so that frames still on their way while the adapter closes meet a
    // playback that has already ended.
    m_playback.Close();
    MediaSpeedReset();
    return Forward(&INvrAdapter::ClosePlayback);
}

void CNvrApiImpl::PlayBackStartCall(void* self)
{
    // The callbacks get the device as an untyped pointer and cast it back unchecked, so `self`
    // must be the CNvrApiImpl itself.
    static_cast<CNvrApiImpl*>(self)->m_playback.OnStarted();
}

// Runs without m_playbackMutex. Taking it here would make each frame wait for an open, command or
// close that is still inside the adapter.
void CNvrApiImpl::PlayBackCall(QIVDEC_DATA* record, int length, void* self)
{
    auto& device = *static_cast<CNvrApiImpl*>(self);
    if (!device.m_playback.TakesFrames())
        return;
    device.m_speed.MediaTransmitSpeed(length);
    // One copy serves both the test and the call, so a hook that is changed meanwhile can't pair
    // one hook's function with another's user pointer.
    const Hook hook = device.CurrentHook();
    QIV_LOG_INFO("PlayBackCall %08x", LoggedAddress(reinterpret_cast<void*>(hook.function)));
    if (hook.function)
        hook.function(record, length, hook.user);
    else
        device.m_playback.Put(*record);
}

int CNvrApiImpl::GetPBVideoData(int channel, char** out, int* outLength, QIVDECFMT format)
{
    // The getters check only the pointers here and leave the channel to m_playback. They take no
    // lock of this class, so a reader doesn't wait while an open or close is inside the adapter.
    return out && outLength ? m_playback.GetVideoData(channel, out, outLength, format) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetPBRawVideoData(int channel, char* buffer, int size, int* length)
{
    return buffer && length ? m_playback.GetRawVideoData(channel, buffer, size, length) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetPBRawVideoData2(int channel, char** out, int size, int* outLength)
{
    return out && outLength ? m_playback.GetRawVideoData2(channel, out, size, outLength) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetPBAudioData(int channel, char** out, int* outLength)
{
    return out && outLength ? m_playback.GetAudioData(channel, out, outLength) : QIVCMDRET_FAILED;
}

int CNvrApiImpl::GetPBCacheInfo(int, QIVNVR_CacheInfo* info)
{
    if (!info)
        return QIVCMDRET_FAILED;
    m_playback.GetCacheInfo(*info);
    return QIVCMDRET_OK;
}

int CNvrApiImpl::SetDownLoadPath(const char* prefix)
{
    if (!m_pAdapter || !prefix)
        return QIVCMDRET_FAILED;
    m_download.SetPath(prefix);
    return QIVCMDRET_OK;
}

int CNvrApiImpl::DownLoadRecord(const QIVNVR_RecordNode* nodes, int count)
{
    // A missing path is reported only when there is an adapter. Without one the call goes on to
    // Forward, whose result then tells the caller.
    if (m_pAdapter && !m_download.HasPath())
        return QIVCMDRET_NO_ADAPTER;
    std::lock_guard lock(m_downloadMutex);
    return Forward(&INvrAdapter::DownLoadRecord, nodes, count);
}

int CNvrApiImpl::DownLoadRecordByMac(const QIVNVR_RecordNodeEx* nodes, int count, const char* mac)
{
    if (m_pAdapter && !m_download.HasPath())
        return QIVCMDRET_NO_ADAPTER;
    return Forward(&INvrAdapter::DownLoadRecordByMac, nodes, count, mac);
}

int CNvrApiImpl::DownLoadCancel()
{
    std::lock_guard lock(m_downloadMutex);
    const int result = Forward(&INvrAdapter::DownLoadCancel);
    // Comes after the adapter's cancel, so the file is not closed while the adapter still believes
    // the download to be running. It is closed whatever the cancel returned.
    m_download.CloseFile();
    return result;
}

void CNvrApiImpl::DownLoadStartCall(uint32_t start, uint32_t end, int channel, int recordType, int index, void* self)
{
    static_cast<CNvrApiImpl*>(self)->m_download.OnFileStart(start, end, channel, recordType, index);
}

void CNvrApiImpl::DownLoadCall(QIVDEC_DATA* record, uint32_t fileSize, int index, void* self)
{
    static_cast<CNvrApiImpl*>(self)->m_download.OnFrame(*record, fileSize, index);
}

void CNvrApiImpl::DownLoadFailedCall(int index, void* self)
{
    static_cast<CNvrApiImpl*>(self)->m_download.OnFileFailed(index);
}

} // namespace QivSdk
