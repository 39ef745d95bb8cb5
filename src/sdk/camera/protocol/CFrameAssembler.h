#pragma once

#include "base/Bytes.h"

#include <optional>

namespace QivSdk::Protocol {

struct Frame {
    uint32_t command = 0;
    std::span<uint8_t> payload;
};

// Cuts a connection's bytes into frames, however they arrive. Bytes are read straight into its buffer and frames are
// views of it, so nothing is allocated once it has seen the largest frame.
class CFrameAssembler {
public:
    // Where the next bytes go; never empty. Frames given earlier are no longer valid.
    std::span<uint8_t> Space();
    void Commit(size_t count) { m_end += count; }

    // The next whole frame. Bytes that cannot begin one are skipped.
    std::optional<Frame> Next();

    // A frame announced more than any camera sends. Nothing can be trusted after it.
    bool IsBroken() const { return m_bBroken; }

    void Clear();

private:
    Qiv::Bytes m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    size_t m_awaited = 0; // the size of the frame that has begun
    bool m_bBroken = false;
};

} // namespace QivSdk::Protocol
