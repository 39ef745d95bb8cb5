#pragma once

#include "base/CStreamBuff.h"
#include "base/CThread.h"
#include "media/record/CRecordPump.h"
#include "media/record/IRecord.h"

#include <atomic>
#include <memory>
#include <mutex>

// Records a device's live rings to a file. Its thread exists only while it records. Any thread may call any operation.
class CRecord {
public:
    // Hears, on the record thread, of a recording's first write error and once of its space running out. Recording
    // goes on. `channel` is that of the last video frame. It must not start or stop the recorder, nor wait for a
    // thread that does.
    using ErrorCallback = int (*)(QIVRECORD_ERROR error, int channel, void* user);

    CRecord() = default;
    ~CRecord() { StopRecord(); }

    // Attaches to the rings, once and before the first start. A recording begins with what they have taken in since
    // then, or since the last stop, and still hold. Audio records must be put with a type that is not 0. Gives 0.
    int Init(const char* videoName, int videoSize, int videoFrames, const char* audioName, int audioSize,
             int audioFrames, ErrorCallback callback, void* user, int ignored = 0);

    // For the next recording.
    void SetStreamType(QIVDEV_TYPE type) { m_streamType = type; }
    void SetRecordFrameRate(int framesPerSecond) { m_nFrameRate = framesPerSecond; }

    void SetRecordAudio(QIV_BOOL on) { m_bRecordAudio = on != QIV_FALSE; }

    // A mark that the owner sets while it opens or closes the device's audio.
    void WillSetAudioState(QIV_BOOL pending) { m_bWillSetAudio = pending != QIV_FALSE; }
    QIV_BOOL IsWillSetAudio() const { return m_bWillSetAudio ? QIV_TRUE : QIV_FALSE; }

    QIV_BOOL IsRecord() const { return m_bRecording ? QIV_TRUE : QIV_FALSE; }

    // 0; 14 during a recording, or when its thread cannot start; 7 for an unknown type; 11 when the file cannot be
    // created. A start that fails leaves no file.
    int StartRecord(QIVRECORDTYPE type, const char* path);
    // The same, with a warning when the recording has taken 90 % of `spaceKilobytes`, unless that is 0.
    int StartRecord2(QIVRECORDTYPE type, const char* path, long long spaceKilobytes);

    // Writes what the rings hold by now and closes the file. The writer's result, or 1 without a recording.
    int StopRecord();

private:
    static constexpr int kDefaultFrameRate = 25;

    int Start(QIVRECORDTYPE type, const char* path, long long spaceBytes);
    void RecordThread(const std::stop_token& stop, QivSdk::IRecord& writer, long long spaceBytes);

    std::atomic<QIVDEV_TYPE> m_streamType = QIVIPC_H264;
    std::atomic<int> m_nFrameRate = kDefaultFrameRate;
    std::atomic<bool> m_bRecordAudio = false;
    std::atomic<bool> m_bWillSetAudio = false;
    std::atomic<bool> m_bRecording = false;

    std::mutex m_mutex; // Guards the rest, which does not change while the thread runs.
    std::unique_ptr<CStreamBuff> m_pVideo;
    std::unique_ptr<CStreamBuff> m_pAudio;
    ErrorCallback m_callback = nullptr;
    void* m_pUser = nullptr;
    std::unique_ptr<QivSdk::IRecord> m_pWriter;
    // Left by a recording whose file refused what followed, for the next: set as its thread ends, taken as the next
    // begins.
    Qiv::Media::CRecordPump::Unwritten m_unwritten;
    QivSdk::CThread m_thread;
};
