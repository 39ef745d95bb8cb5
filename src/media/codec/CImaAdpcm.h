#pragma once

#include <cstdint>
#include <span>

namespace Qiv::Media {

// The IMA ADPCM coder as one endless stream without block headers: two codes a byte, the first in the high nibble.
// PCM is 16-bit in host byte order. The state carries over from call to call.
class CImaAdpcm {
public:
    // Writes one byte for every two samples, and one more for an odd last sample.
    void Encode(std::span<const uint8_t> pcm, uint8_t* codes);
    // Writes four bytes for every byte of `codes`.
    void Decode(std::span<const uint8_t> codes, uint8_t* pcm);

private:
    unsigned Quantise(int sample) const;
    int16_t Advance(unsigned code);

    int m_previous = 0;
    int m_stepIndex = 0;
};

} // namespace Qiv::Media
