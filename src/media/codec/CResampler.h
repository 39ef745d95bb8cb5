#pragma once

#include "base/Bytes.h"
#include "media/Ffmpeg.h"

namespace Qiv::Media {

// Resamples a stream of 16-bit mono PCM from 8000 to 44100 Hz.
class CResampler {
public:
    // Null on failure.
    static std::unique_ptr<CResampler> Open();

    // Gives the samples written, at most 44100 / 8000 times those read, rounded up; -1 on failure.
    int Convert(ByteView pcm, uint8_t* out);

private:
    FfmpegPtr<SwrContext> m_context;
};

} // namespace Qiv::Media
