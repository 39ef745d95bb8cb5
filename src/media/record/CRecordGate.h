#pragma once

#include "qiv/types.h"

#include <cstddef>

namespace Qiv::Media {

// The rules that every recording file keeps: it starts with a key frame, holds one picture size and codec, and
// tells when it has reached its size limit. The int results are 0 or a QIVRECORD_ERROR.
//
//     if (!gate.IsStarted())
//         return gate.CanStart(frame) ? WriteFirst(frame) : 0; // which calls Start once the frame is in the file
//     if (const int error = gate.CheckSize(frame))
//         return error;
//     Write(frame);
//     return gate.Count(frame.length);
class CRecordGate {
public:
    static constexpr uint64_t kMaxFileBytes = 256 << 20;

    bool IsStarted() const { return m_started; }
    static bool CanStart(const QIVDEC_DATA& frame) { return frame.isKey == 1; }

    // Fixes the picture size and the codec, and counts the frame's data.
    void Start(const QIVDEC_DATA& frame);

    // Refuses a frame whose picture size or codec is not the first frame's. Either calls for a new file.
    int CheckSize(const QIVDEC_DATA& frame) const;

    // Counts data that was written. From the limit on, every call gives QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE.
    int Count(size_t bytes);

private:
    bool m_started = false;
    uint32_t m_codec = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint64_t m_bytes = 0;
};

} // namespace Qiv::Media
