#pragma once

#include "media/avi/CAVIEncoder.h"
#include "media/record/CEarlySound.h"
#include "media/record/CRecordGate.h"
#include "media/record/IRecord.h"

// Records H.264 or H.265 with PCM as AVI. Such a file has no time stamps: it declares 30 frames a second, and empty
// chunks repeat the picture wherever the camera sends fewer.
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
    bool WriteRepeats(const QIVDEC_DATA* frame);

    QivSdk::Model::CAVIEncoder m_encoder;
    Qiv::Media::CRecordGate m_gate;
    uint64_t m_lastVideoTime = 0;
    int64_t m_timeDebt = 0; // How far the chunks written lag behind the camera's time, in 30ths of a ms.
    Qiv::Media::CEarlySound m_early;
    Qiv::Bytes m_heldAudio; // What of it is heard from the first picture on, to write before the next block.
};
