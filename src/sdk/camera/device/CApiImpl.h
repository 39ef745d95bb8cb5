#pragma once

#include "media/record/CRecord.h"
#include "sdk/camera/device/CMediaRings.h"
#include "sdk/camera/device/CTarvelAdapter.h"
#include "sdk/registry/CApiRef.h"

namespace QivSdk {

// The object behind a camera's handle: its session, the rings that its media arrives in, its recorder, and a state
// thread that repairs the connection. Any thread may call any operation; qiv/sdk.h says what they do.
class CApiImpl final : public CApiRef {
public:
    CApiImpl();
    ~CApiImpl() override { Release(); }

    // Once, before the handle is given out. False when the system refuses a thread.
    bool Init(const Protocol::tagUsrInfo& info, QIVDEV_TYPE type);

    CTarvelAdapter& Adapter() { return m_adapter; }
    CApiImplTarvel& Commands() { return m_adapter.Commands(); }
    // The playback's while there is one, else the live stream's.
    CMediaRings& Rings() { return m_adapter.IsPlayback() ? m_playback : m_live; }
    CMediaRings& LiveRings() { return m_live; }

    int OpenVideo(QIVSTREAM_TYPE stream, int timeout);
    int CloseVideo(int timeout);
    int OpenAudio(QIVSTREAM_TYPE stream, int timeout);
    int CloseAudio(int timeout);
    int OpenTalk(int timeout);
    int CloseTalk(int timeout);
    int SendTalkData(const char* data, int length);
    int OpenPBVideo(int pathKind, const char* fileName, int* seconds, int timeout);
    int SeekPBVideo(unsigned seconds, int timeout);

    int GetRawData(char* buffer, int size, int* length);
    int GetVideoData(char** data, int* length, QIVDECFMT format);
    int GetAudioData(char** data, int* length, int* sampleBytes);
    int NetSnap(int timeout, char* picture, int* length);

    int StartRecord(QIVRECORDTYPE type, const char* path) { return StartRecord2(type, path, 0); }
    int StartRecord2(QIVRECORDTYPE type, const char* path, long long spaceKilobytes);
    int StopRecord() { return m_record.StopRecord(); }

    // After a login that nothing answered: the state thread logs in as it does after a lost connection, until the
    // session is up, a host answers and does not take the login, or the application logs out.
    void KeepLoggingIn(int timeout);

    void Release() override;
    void WillBeRelease() override;
    void CancelAllNetCmd() override { Commands().CancelAllNetCmd(); }
    int GetHandleState(int* state) override;

private:
    void MediaCall(const Qiv::MediaRecord& record, bool isPlayback);
    void FrameCompressionCall(bool isH265, bool isPlayback);
    void StateCall(uint32_t code);
    static int RecordErrorCallBack(QIVRECORD_ERROR error, int channel, void* user);

    void RunStateThread(const std::stop_token& stop);
    int SwitchAudio(QIV_BOOL on, const std::function<int()>& request);

    CTarvelAdapter m_adapter;
    CMediaRings m_live;
    CMediaRings m_playback;

    std::mutex m_recordMutex; // a recording starts, or an audio switch does, never both
    CRecord m_record;
    std::atomic<bool> m_bH265 = false;
    std::atomic<uint32_t> m_frameRate = 0;

    CMsgQue<uint32_t> m_stateCodes;
    CThread m_stateThread;
    bool m_bReleased = false;
};

} // namespace QivSdk
