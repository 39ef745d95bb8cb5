/*
 * Picks the decoder by a record's codec, then gives the picture that comes out the header of the
 * frame it was coded in, which may be several records back.
 */
#include "media/decode/CRecordDecoder.h"

#include <algorithm>

namespace Qiv::Media {

std::span<uint8_t> CRecordDecoder::Decode(const MediaRecord& frame, QIVDECFMT format)
{
    constexpr int kThreadsAfterChange = 4;
    if (frame.data.empty() || !IsPictureFormat(format))
        return {};
    const VCodecID codec = frame.header.codec == QIVCODEC_H265    ? VCODEC_H265
                           : frame.header.codec == QIVCODEC_MJPEG ? VCODEC_MJPEG
                                                                  : VCODEC_H264;
    if (codec != m_codec &&
        m_decoder.RecreateDecoderInstance(codec, sizeof(QIVDEC_DATA), m_codec ? kThreadsAfterChange : 1))
        m_codec = codec;

    m_headers[++m_frames % m_headers.size()] = frame.header;
    unsigned char* block = nullptr;
    unsigned length = 0;
    unsigned width = 0;
    unsigned height = 0;
    if (m_decoder.DecoderVideo(frame.data.data(), frame.data.size(), &block, &length, &width, &height, format) != 1)
        return {};

    // Only the difference of frame numbers counts, so it does not matter that a new decoder starts
    // again from 1. With m_frames at 40 and an age of 2, the header is that of frame 38, in slot
    // 6.
    QIVDEC_DATA header = m_headers[(m_frames - m_decoder.PictureAge()) % m_headers.size()];
    header.codec = format;
    header.width = width;
    header.height = height;
    header.length = length;
    std::ranges::copy(BytesOf(header), block);
    return {block, sizeof header + length};
}

} // namespace Qiv::Media
