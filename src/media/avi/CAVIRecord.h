#pragma once

#include "media/avi/CAVIEncoder.h"
#include "media/avi/CChunkSound.h"
#include "media/record/CEarlySound.h"
#include "media/record/CRecordGate.h"
#include "media/record/IRecord.h"

// Records H.264 or H.265 with PCM as AVI. Such a file has no time stamps: it declares 30 frames a second, and empty
// chunks repeat the picture wherever the camera sends fewer. Each picture goes to the chunk nearest its time, and the
// sound of each run of pictures where it lies in the middle of how far they went.
class CAVIRecord final : public QivSdk::IRecord {
public:
    // The first key frame tells the codec, and the rate is fixed.
    void SetVideoStreamType(QIVDEV_TYPE) override {}
    void SetFileFrameRate(int) override {}

    int OpenFile(const char* path) override;
    int WriteVideo(const QIVDEC_DATA* frame) override;
    // JPEG pictures are not recorded to AVI.
    int WriteMJVideo(const QIVDEC_DATA*) override { return 0; }
    int WriteAudio(const QIVDEC_DATA* frame) override;
    int CloseFile() override;

private:
    int WriteFirstFrame(const QIVDEC_DATA* frame);
    int64_t WriteRepeats(const QIVDEC_DATA* frame);
    // Writes what sound the pictures so far have placed; with `all`, the rest too.
    int WriteSound(bool all);

    QivSdk::Model::CAVIEncoder m_encoder;
    Qiv::Media::CRecordGate m_gate;
    uint64_t m_lastVideoTime = 0;
    int64_t m_timeDebt = 0; // How far the chunks written lag behind the camera's time, in 30ths of a ms.
    uint32_t m_rate = 0;    // The sound's, from its first block.
    uint32_t m_bytesPerFrame = 0;
    static constexpr uint64_t kEarlyMs = 17; // Half a chunk: the most the sound may begin before the first picture.
    static constexpr uint64_t kEarlyKeptMs = 1000; // What is kept of it, should sound come ahead of the picture.
    Qiv::Media::CEarlySound m_early{kEarlyKeptMs};
    QivSdk::Model::CChunkSound m_sound;
};
