#pragma once

#include "base/Bytes.h"
#include "qiv/types.h"

#include <deque>

namespace Qiv::Media {

// The sound that a file is given before its first picture. A file's time begins with that picture, so only what is
// heard from its time on goes in. The sound comes in order of time; what ends before the newest block began is let go.
class CEarlySound {
public:
    // Keeps, beside the newest block, those that ended less than `keepMs` before it began.
    explicit CEarlySound(uint64_t keepMs = 0) : m_keepMs(keepMs) {}

    // A block of 16-bit PCM, at the rate and channel count of its header.
    void Hold(const QIVDEC_DATA& header, ByteView pcm);

    // What was held from `pts` on, in order; then nothing is held. `begins` is given when the first of it was heard.
    Bytes From(uint64_t pts, uint64_t* begins = nullptr);

    void Clear() { m_blocks.clear(); }

private:
    struct Block {
        uint64_t pts;
        uint64_t endPts;
        uint32_t bytesPerFrame; // One sample of each channel.
        uint32_t rate;
        Bytes pcm;
    };

    uint64_t m_keepMs;
    std::deque<Block> m_blocks;
};

} // namespace Qiv::Media
