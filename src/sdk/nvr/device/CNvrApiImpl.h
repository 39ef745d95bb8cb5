#pragma once

#include "media/codec/AudioCodec.h"
#include "sdk/nvr/commands/INvrAdapter.h"
#include "sdk/nvr/device/CMediaSpeed.h"
#include "sdk/nvr/device/CNvrChannel.h"
#include "sdk/nvr/device/CNvrDownload.h"
#include "sdk/nvr/device/CNvrPlayback.h"
#include "sdk/registry/CApiRef.h"

namespace QivSdk {

// The device object behind a handle of type DEVTYPE_NVR: Init, Login, then anything from any thread.
//
// Results are QIVCMDRET_ codes; before Init they are QIVCMDRET_FAILED unless said otherwise. Time-outs are ticks. Bit n
// of a mask is channel n. Getters never wait, and what they hand out lasts until the same getter's next call for that
// channel. Arguments without a name are not used. CApiImplNVR has the contracts of the operations that only pass
// through.
class CNvrApiImpl final : public CApiRef {
public:
    using StreamHook = void (*)(QIVDEC_DATA* record, int length, void* user);

    CNvrApiImpl();
    ~CNvrApiImpl() override { Release(); }

    // Only the first call counts. A UID decides the road; without one the DDNS host is tried before the host.
    void Init(const char* ddnsHost, uint16_t ddnsPort, const char* host, uint16_t port, const char* uid,
              const char* mac, const char* user, const char* password);
    void WillBeRelease() override;
    void Release() override;

    // Both give QIVCMDRET_NO_ADAPTER before Init.
    int Login(int* applicationWord, int* channelCount, int timeout);
    int Logout(int = 0);
    // A QIVNVR_STATE.
    int CheckHandle();

    // While `hook` is not null, live and playback frames go to `*hook`, on the protocol's threads, and not to the
    // rings.
    int SetHookStream(StreamHook* hook, void* user);
    // The bytes of video that came in about the last second.
    int MediaSpeed() const { return m_speed.LastPeriod(); }
    void MediaSpeedReset() { m_speed.Reset(); }

    // Live video and audio. After an open or a close, the channels of the mask go on at their next key frame.
    int OpenVideo(int channelMask, QIVSTREAM_TYPE stream, QIVNVR_VIDEOMODE mode, QIVNVR_REDECPQMODE pqMode,
                  QIVNVR_REDECMODE redecMode, int redecValue, int timeout);
    int CloseVideo(int channelMask, int timeout);
    // The next record with its picture decoded. The three video getters take from the same stream.
    int GetVideoData(int channel, char** out, int* outLength, QIVDECFMT format);
    // `*length` is 0 when there is no record, or when it is longer than `size`: then it stays.
    int GetRawVideoData(int channel, char* buffer, int size, int* length);
    int GetRawVideoData2(int channel, char** out, int size, int* outLength);
    int GetAudioData(int channel, char** out, int* outLength);
    // From 8000 to 44100 Hz. Returns the number of samples written.
    int AudioResampled(const char* pcm, int length, char* out);

    int OpenTalk(int channel, int timeout) { return Forward(&INvrAdapter::OpenTalk, channel, timeout); }
    int CloseTalk(int channel, int timeout) { return Forward(&INvrAdapter::CloseTalk, channel, timeout); }
    int SendTalkData(const char* data, int length, int channel, int = 0)
    {
        return Forward(&INvrAdapter::SendTalkData, data, length, channel);
    }

    // A JPEG of the picture that GetVideoData gave last, or of the key frame that GetRawVideoData2 gave last.
    // `*length` is the buffer's size, and receives the JPEG's.
    int SnapPic2File(int channel, const char* path);
    int SnapPic2Buffer(int channel, char* buffer, int* length);
    int SnapPicRawdataFile(int channel, const char* path);
    int SnapPicRawdataBuffer(int channel, char* buffer, int* length);

    // Records a live channel, in place of its running recording. Any type but MP4 gives 5. Errors come as events.
    int StartRecord(int channel, const char* path, QIVRECORDTYPE type);
    int StopRecord(int channel);

    // Playback of up to four channels. Their video shares one queue: a getter gives a frame only when the next one is
    // of its channel, so every channel must be read. A playback by MAC is decoded as channel 0.
    int OpenPlayBack(int channelMask, unsigned first, unsigned second, unsigned third, QIVNVR_VIDEOMODE mode,
                     int timeout);
    int OpenPlayBackByMac(int channelMask, unsigned first, unsigned second, unsigned third, QIVNVR_VIDEOMODE mode,
                          const char* mac, const char* text, int timeout);
    // Time stamps are rewritten only while the play value is 1.
    int PlayBackCmd(QIVNVR_PBCMD command, int value, int playValue, int = 0);
    int ClosePlayback(int = 0);
    void ClearPbCStreamBuffer() { m_playback.DropUnread(); }
    // An end frame is handed out as it came.
    int GetPBVideoData(int channel, char** out, int* outLength, QIVDECFMT format);
    int GetPBRawVideoData(int channel, char* buffer, int size, int* length);
    int GetPBRawVideoData2(int channel, char** out, int size, int* outLength);
    int GetPBAudioData(int channel, char** out, int* outLength);
    int GetPBCacheInfo(int, QIVNVR_CacheInfo* info);
    // How full the queue is, in percent: by bytes and by frames. 100 once the playback has arrived whole.
    int GetPBSavedMemSize(int channelMask) { return m_playback.PercentOfBytes(channelMask); }
    int GetPBFrameSize(int) { return m_playback.PercentOfFrames(); }

    // The recorder's recordings.
    int GetRecordDays(int year, int month, int* days, int timeout)
    {
        return Forward(&INvrAdapter::GetRecordDays, year, month, days, timeout);
    }
    int SearchRecordFiles(long long start, long long end, int channels, QIVNVR_RECORDTYPE type, int* count, int timeout)
    {
        return Forward(&INvrAdapter::SearchRecordFiles, start, end, channels, type, count, timeout);
    }
    int SearchRecordFilesByMac(long long start, long long end, int channels, QIVNVR_RECORDTYPE type, const char* mac,
                               int* count, int timeout)
    {
        return Forward(&INvrAdapter::SearchRecordFilesByMac, start, end, channels, type, mac, count, timeout);
    }
    int GetRecordNodeInfo(int index, QIVNVR_RecordNode* node)
    {
        return Forward(&INvrAdapter::GetRecordNodeInfo, index, node);
    }
    int GetRecordNodeInfoByMac(int index, QIVNVR_RecordNodeEx* node)
    {
        return Forward(&INvrAdapter::GetRecordNodeInfoByMac, index, node);
    }

    // Downloads go to `prefix` plus a name made of the recording's times, so a folder must end with "/". They are
    // reported as QIVNVR_EVENT_DOWNLOAD. QIVCMDRET_NO_ADAPTER without a prefix, and while another download runs.
    int SetDownLoadPath(const char* prefix);
    int DownLoadRecord(const QIVNVR_RecordNode* nodes, int count);
    int DownLoadRecordByMac(const QIVNVR_RecordNodeEx* nodes, int count, const char* mac);
    int DownLoadCancel();

    // The recorder itself.
    int GetEvent(QIVNVR_EvetData* record) { return Forward(&INvrAdapter::GetEvent, record); }
    int GetInitInfo(QIVNVR_InitInfo* info, int timeout) { return Forward(&INvrAdapter::GetInitInfo, info, timeout); }
    int GetNvrAbility(tagNVRDev_Ability* ability, int timeout)
    {
        return Forward(&INvrAdapter::GetNvrAbility, ability, timeout);
    }
    int GetIPCAbility(QIVNVR_Ability* entries, int count, int timeout)
    {
        return Forward(&INvrAdapter::GetIPCAbility, entries, count, timeout);
    }
    int GetIPCVideoState(QIVNVR_IPCVideoST_Compatible* states, int timeout)
    {
        return Forward(&INvrAdapter::GetIPCVideoState, states, timeout);
    }
    int GetIPCList(QIVNVR_IpcNode* nodes, int* count, int timeout)
    {
        return Forward(&INvrAdapter::GetIPCList, nodes, count, timeout);
    }
    int GetCGIResult(const char* command, char* reply, const int* capacity, int timeout)
    {
        return Forward(&INvrAdapter::GetCGIResult, command, reply, capacity, timeout);
    }
    int GetCGIResult2(const char* command, char* reply, const int* capacity, int timeout)
    {
        return Forward(&INvrAdapter::GetCGIResult2, command, reply, capacity, timeout);
    }
    int GetIPCCGIResult(int channel, const char* command, char* reply, int capacity, int timeout)
    {
        return Forward(&INvrAdapter::GetIPCCGIResult, channel, command, reply, capacity, timeout);
    }
    int FileUpgrade(const char* path, int kind, int value, int = 0)
    {
        return Forward(&INvrAdapter::FileUpgrade, path, kind, value);
    }
    int UpgradeByRemote(int first, const char* text, int second, int = 0)
    {
        return Forward(&INvrAdapter::UpgradeByRemote, first, text, second);
    }
    // QIVCMDRET_FAILED when the recorder refuses. A field that its answer lacks becomes -1.
    int GetSystemTime(NVRSystemTime* time, int timeout);
    int SetSystemTime(const NVRSystemTime* time, int timeout);

private:
    struct Hook {
        StreamHook function = nullptr;
        void* user = nullptr;
    };

    static void MediaCall(QIVDEC_DATA* record, int length, void* self);
    static void PlayBackStartCall(void* self);
    static void PlayBackCall(QIVDEC_DATA* record, int length, void* self);
    static void DownLoadStartCall(uint32_t start, uint32_t end, int channel, int recordType, int index, void* self);
    static void DownLoadCall(QIVDEC_DATA* record, uint32_t fileSize, int index, void* self);
    static void DownLoadFailedCall(int index, void* self);
    static int RecordErrorCallBack(QIVRECORD_ERROR error, int channel, void* self);

    template <class Operation, class... Arguments>
    int Forward(Operation operation, Arguments... arguments)
    {
        INvrAdapter* const adapter = m_pAdapter;
        return adapter ? (adapter->*operation)(arguments...) : QIVCMDRET_FAILED;
    }

    Hook CurrentHook() const;
    CNvrChannel* ChannelAt(int channel) { return IsNvrChannel(channel) ? &m_channels[channel] : nullptr; }
    void PreparePlayback(int channelMask, bool byMac);

    std::mutex m_initMutex;
    bool m_bWillRelease = false;
    std::unique_ptr<INvrAdapter> m_pOwnedAdapter;
    std::atomic<INvrAdapter*> m_pAdapter = nullptr; // once it is set up
    std::atomic<int> m_iChannels = 0;

    mutable std::mutex m_hookMutex;
    StreamHook* m_pHookStream = nullptr;
    void* m_pHookUser = nullptr;
    CMediaSpeed m_speed;

    // These three order the application's calls, and are held across the adapter's. No protocol thread takes them.
    std::mutex m_liveMutex;
    std::mutex m_playbackMutex;
    std::mutex m_downloadMutex;

    std::array<CNvrChannel, kNvrChannels> m_channels;
    CNvrPlayback m_playback;
    CNvrDownload m_download;

    std::mutex m_resampleMutex;
    AudioCodec m_AudioCodec;
};

} // namespace QivSdk
