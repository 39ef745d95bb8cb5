#pragma once

#include "media/codec/CAacEncoder.h"
#include "media/mp4/CMP4Encoder.h"
#include "media/record/CEarlySound.h"
#include "media/record/CRecordGate.h"
#include "media/record/IRecord.h"

#include <optional>

// Records to MP4: H.264, H.265 or JPEG as it comes, and PCM as AAC. The picture starts at the first key frame
// that carries its parameter sets, and so does the sound. After CloseFile it can open another file.
class CMP4Record final : public QivSdk::IRecord {
public:
    ~CMP4Record() override { CloseFile(); }

    void SetVideoStreamType(QIVDEV_TYPE type) override { m_h265 = type == QIVIPC_H265; }
    void SetFileFrameRate(int framesPerSecond) override { m_frameRate = framesPerSecond; }
    int OpenFile(const char* path) override;
    int WriteVideo(const QIVDEC_DATA* frame) override;
    int WriteMJVideo(const QIVDEC_DATA* frame) override;
    // The first block's rate and channel count hold for the file. If AAC has no such format, the file stays silent.
    int WriteAudio(const QIVDEC_DATA* frame) override;
    int CloseFile() override;

private:
    int WriteFirstFrame(const QIVDEC_DATA* frame);
    bool WriteFrame(const QIVDEC_DATA* frame);
    int WriteEarlyAudio(uint64_t pts);
    int EncodeAudio(const QIVDEC_DATA& header, Qiv::ByteView pcm);
    int WriteEncodedAudio();

    QivSdk::Model::CMP4Encoder m_encoder;
    Qiv::Media::CRecordGate m_gate;
    bool m_pictureStarted = false; // Its first picture is in the file, key frame or JPEG.
    Qiv::Media::CEarlySound m_early;
    std::optional<QIVDEC_DATA> m_earlyHeader; // Of the last block held.
    std::unique_ptr<Qiv::Media::CAacEncoder> m_aac;
    std::optional<int> m_sampleRate; // Known from the first block of audio on.
    bool m_runUpSkipped = false;
    int m_frameRate = 25;
    bool m_h265 = false;
};
