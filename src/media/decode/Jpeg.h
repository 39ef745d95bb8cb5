#pragma once

#include "media/Ffmpeg.h"

namespace Qiv::Media {

// Encodes a picture of any pixel format as a JPEG image of the given size. Null on failure.
FfmpegPtr<AVPacket> EncodeJpeg(const AVFrame& picture, int width, int height);

} // namespace Qiv::Media
