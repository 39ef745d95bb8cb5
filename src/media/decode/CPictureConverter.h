#pragma once

#include "media/Ffmpeg.h"

namespace Qiv::Media {

// Converts pictures between pixel formats, ranges and sizes. The scaler is kept from one picture to the
// next and rebuilt when either side changes.
class CPictureConverter {
public:
    // FFmpeg's vector code wants its target aligned to this many bytes, and may write as many past the end.
    static constexpr size_t kAlignment = 64;

    // Converts at the picture's own size into `target`, with no padding between rows or planes.
    bool ConvertPacked(const AVFrame& source, AVPixelFormat format, uint8_t* target);
    // Converts into a frame of the converter's own, valid until the next call. Null on failure.
    const AVFrame* Convert(const AVFrame& source, AVPixelFormat format, int width, int height);

private:
    struct Shape {
        int format = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;
        bool fullRange = false;
        bool operator==(const Shape&) const = default;
    };

    static Shape ShapeOf(int format, int width, int height, bool fullRange = false);
    static FfmpegPtr<SwsContext> MakeScaler(Shape from, Shape to);
    bool Scale(const AVFrame& source, Shape target, uint8_t* const planes[], const int strides[]);

    FfmpegPtr<SwsContext> m_scaler;
    Shape m_from;
    Shape m_to;
    FfmpegPtr<AVFrame> m_frame;
};

} // namespace Qiv::Media
