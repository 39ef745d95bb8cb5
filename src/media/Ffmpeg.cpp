/*
 * Hands each FFmpeg object that a FfmpegPtr owns to the library's own free function.
 */
#include "media/Ffmpeg.h"

namespace Qiv::Media {

void FfmpegDeleter::operator()(AVCodecContext* context) const
{
    // This nulls only the parameter, a copy of the owner's pointer.
    avcodec_free_context(&context);
}

void FfmpegDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void FfmpegDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void FfmpegDeleter::operator()(SwrContext* resampler) const
{
    swr_free(&resampler);
}

void FfmpegDeleter::operator()(SwsContext* scaler) const
{
    sws_freeContext(scaler);
}

} // namespace Qiv::Media
