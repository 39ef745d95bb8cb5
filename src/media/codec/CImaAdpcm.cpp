#include "media/codec/CImaAdpcm.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Qiv::Media {
namespace {

constexpr unsigned kSignBit = 8;
constexpr unsigned kMagnitudeBits = 7;
constexpr unsigned kTopMagnitudeBit = 4;

constexpr std::array<int, 8> kIndexChange = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::array<int, 89> kSteps = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

} // namespace

void CImaAdpcm::Encode(std::span<const uint8_t> pcm, uint8_t* codes)
{
    for (size_t i = 0; i < pcm.size() / sizeof(int16_t); ++i) {
        int16_t sample = 0;
        std::memcpy(&sample, &pcm[i * sizeof sample], sizeof sample);
        const unsigned code = Quantise(sample);
        Advance(code);
        codes[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? code << 4 : codes[i / 2] | code);
    }
}

void CImaAdpcm::Decode(std::span<const uint8_t> codes, uint8_t* pcm)
{
    for (const unsigned byte : codes) {
        const int16_t samples[] = {Advance(byte >> 4), Advance(byte & 0x0F)};
        std::memcpy(pcm, samples, sizeof samples);
        pcm += sizeof samples;
    }
}

unsigned CImaAdpcm::Quantise(int sample) const
{
    unsigned code = sample < m_previous ? kSignBit : 0;
    int distance = std::abs(sample - m_previous);
    int step = kSteps[static_cast<size_t>(m_stepIndex)];
    for (unsigned bit = kTopMagnitudeBit; bit != 0; bit >>= 1, step >>= 1) {
        if (distance >= step) {
            code |= bit;
            distance -= step;
        }
    }
    return code;
}

// Gives the sample that `code` stands for. The encoder calls it too, and so tracks the decoder exactly.
int16_t CImaAdpcm::Advance(unsigned code)
{
    int step = kSteps[static_cast<size_t>(m_stepIndex)];
    int distance = step >> 3;
    for (unsigned bit = kTopMagnitudeBit; bit != 0; bit >>= 1, step >>= 1) {
        if (code & bit)
            distance += step;
    }
    m_previous = std::clamp(m_previous + (code & kSignBit ? -distance : distance), INT16_MIN, INT16_MAX);
    m_stepIndex = std::clamp(m_stepIndex + kIndexChange[code & kMagnitudeBits], 0, static_cast<int>(kSteps.size()) - 1);
    return static_cast<int16_t>(m_previous);
}

} // namespace Qiv::Media
