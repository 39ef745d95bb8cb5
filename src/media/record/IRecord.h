#pragma once

#include "base/Bytes.h"
#include "qiv/types.h"

namespace QivSdk {

// What OpenFile gives when the file cannot be created.
constexpr int kRecordOpenFailed = 11;

// Writes one recording file, for one thread at a time. Each frame is a whole media record: its data follows the
// header. The writes give 0 or a QIVRECORD_ERROR, and a writer goes on taking frames after an error.
class IRecord {
public:
    // Before OpenFile: QIVIPC_H264 or QIVIPC_H265.
    virtual void SetVideoStreamType(QIVDEV_TYPE type) = 0;
    // 0 or kRecordOpenFailed.
    virtual int OpenFile(const char* path) = 0;
    // One H.264 or H.265 access unit.
    virtual int WriteVideo(const QIVDEC_DATA* frame) = 0;
    // One JPEG picture.
    virtual int WriteMJVideo(const QIVDEC_DATA* frame) = 0;
    // 16-bit mono PCM at 8000 Hz.
    virtual int WriteAudio(const QIVDEC_DATA* frame) = 0;
    // 0, or QIVRECORD_ERROR_WRITE_FILE when the file could not be completed.
    virtual int CloseFile() = 0;
    // Before OpenFile.
    virtual void SetFileFrameRate(int framesPerSecond) = 0;

    virtual ~IRecord() = default;

protected:
    static Qiv::ByteView DataOf(const QIVDEC_DATA* frame) { return Qiv::AsBytes(frame + 1, frame->length); }
};

} // namespace QivSdk
