#pragma once

#include "base/MediaRecord.h"
#include "media/decode/DecoderManager.h"

#include <array>

namespace Qiv::Media {

// Decodes video records to picture records, and follows the stream from one codec to another. It costs nothing
// until the first record. One thread at a time.
class CRecordDecoder {
public:
    static bool IsPictureFormat(QIVDECFMT format) { return format >= QIVDECFMT_ARGB32 && format <= QIVDECFMT_UYVY422; }

    // A whole record, valid until the next call; empty when no picture came out. Its header is that of the frame
    // the picture was coded in, with the picture's size and length, and `format` as its codec.
    std::span<uint8_t> Decode(const MediaRecord& frame, QIVDECFMT format);

    // For captures, which any thread may make.
    DecoderManager& Manager() { return m_decoder; }

private:
    DecoderManager m_decoder;
    std::optional<VCodecID> m_codec;
    std::array<QIVDEC_DATA, 32> m_headers{}; // Of the latest frames, by their number; a decoder holds back fewer.
    size_t m_frames = 0;
};

} // namespace Qiv::Media
