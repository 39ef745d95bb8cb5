#pragma once

#include "media/record/CRecord.h"
#include "sdk/nvr/device/CRecordBuffer.h"

#include <atomic>
#include <optional>

namespace QivSdk {

// The live side of one of a recorder's channels: its rings, getters, snapshots and local recording.
// CNvrApiImpl has the contracts. Any thread may call any operation but Release.
class CNvrChannel {
public:
    // Sets the channel apart from all others in the process: its rings are named after it.
    struct Identity {
        const void* adapter;
        int channel;
    };

    // Makes the rings, unless they are there. One thread at a time.
    void MakeRings(Identity identity, int channelCount);
    // Every reader goes on at the next key frame.
    void DropUnread();
    // Never blocks: a slow reader loses frames.
    void Put(const QIVDEC_DATA& record);

    int GetVideoData(char** out, int* outLength, QIVDECFMT format);
    int GetRawVideoData(char* buffer, int size, int* length);
    int GetRawVideoData2(char** out, int size, int* outLength);
    int GetAudioData(char** out, int* outLength);
    const CStreamBuff* VideoReader() const { return m_bHasRings ? &m_video->reader : nullptr; }

    // Call `save` on a decoder that holds the last decoded picture, or the last key frame taken raw.
    int SnapDecoded(const std::function<int(DecoderManager&)>& save);
    int SnapRaw(const std::function<int(DecoderManager&)>& save);

    int StartRecord(Identity identity, const char* path, CRecord::ErrorCallback onError, void* user);
    int StopRecord();

    void Release();

private:
    std::atomic<bool> m_bHasRings = false;
    std::optional<RingEnds> m_video;
    std::optional<RingEnds> m_audio;

    std::mutex m_decodeMutex;
    CRecordBuffer m_decodeBuffer{CRecordBuffer::kVideoSize};
    DecoderManager m_LiveDecoder;

    std::mutex m_rawMutex;
    CRecordBuffer m_rawBuffer{CRecordBuffer::kVideoSize};
    Qiv::Bytes m_lastKeyFrame;
    DecoderManager m_SnapDecoder;

    std::mutex m_audioMutex;
    CRecordBuffer m_audioBuffer{CRecordBuffer::kAudioSize};

    std::mutex m_recordMutex;
    std::unique_ptr<CRecord> m_pRecord;
};

} // namespace QivSdk
