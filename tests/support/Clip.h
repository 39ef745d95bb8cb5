// Video and sound for tests, made and judged by FFmpeg's tools.
#pragma once

#include "base/Bytes.h"
#include "qiv/types.h"
#include "support/CChildProcess.h"

namespace Qiv::Test {

struct ClipOptions {
    uint32_t codec = QIVCODEC_H264; // or H265, or MJPEG
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t frameRate = 25;
    int frames = 50;
    int keyInterval = 10;
    int slices = 1;
    int kilobitRate = 0; // 0 leaves it to the encoder
};

struct ClipFrame {
    Bytes data;
    bool key = false;
};

// A moving test picture as a camera sends it: no B frames, and parameter sets with each key frame.
struct Clip {
    ClipOptions options;
    std::vector<ClipFrame> frames;
    std::vector<std::string> hashes; // of the decoded pictures

    // Frame `index` as a whole media record. Indexes past the end loop, while `startMs` plus the frame's time goes on.
    Bytes Record(size_t index, uint64_t startMs = 0) const;
};

Clip MakeClip(const ClipOptions& options = {});

// The MD5 of each picture that FFmpeg decodes from a file or URL, at the picture's own size.
std::vector<std::string> PictureHashes(const std::string& input, const Command& outputOptions = {});

// `samples` of a sine as 8 kHz, 16-bit mono PCM, and a block of such PCM as a whole media record.
Bytes MakeTone(size_t samples, double hertz = 440);
Bytes AudioRecord(ByteView pcm, uint64_t ptsMs);

} // namespace Qiv::Test
