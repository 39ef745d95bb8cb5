// FFmpeg's headers, and owners for its objects. Include it from source files only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace Qiv::Media {

struct FfmpegDeleter {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(SwrContext* resampler) const;
    void operator()(SwsContext* scaler) const;
};

template <class T>
using FfmpegPtr = std::unique_ptr<T, FfmpegDeleter>;

// Keeps a coder's remarks, such as those on a damaged frame, off the standard error of the program that uses us.
inline void Silence(AVCodecContext& context)
{
    context.log_level_offset = AV_LOG_TRACE;
}

} // namespace Qiv::Media
