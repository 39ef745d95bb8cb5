// Reading an H.264 sequence parameter set, and the bit-level codes it is written in.
#pragma once

#include "base/Bytes.h"

// Reads the size of the picture, as it is shown, from an SPS that starts at its NAL header byte. `fps` is 0
// where the SPS gives no timing. False, with nothing stored, for any other unit and for a damaged SPS.
bool h264_decode_sps(Qiv::ByteView sps, int& width, int& height, int& fps);

// The bytes of a NAL unit without the 03 that follows each pair of zeros.
Qiv::Bytes de_emulation_prevention(Qiv::ByteView unit);

namespace Qiv::Media {

// Reads bits, the most significant first. Past the end it reads zeros and is no longer Ok.
class CBitReader {
public:
    explicit CBitReader(Qiv::ByteView bytes) : m_bytes(bytes) {}

    // A field of at most 32 bits.
    uint32_t u(unsigned bits);
    // An unsigned and a signed Exp-Golomb code.
    uint32_t Ue();
    int32_t Se();

    bool Ok() const { return m_ok; }

private:
    Qiv::ByteView m_bytes;
    size_t m_position = 0;
    bool m_ok = true;
};

} // namespace Qiv::Media
