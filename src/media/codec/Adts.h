// The two ways in which an AAC stream describes itself: the AudioSpecificConfig and the ADTS header.
#pragma once

#include "base/Bytes.h"

#include <array>

namespace Qiv::Media {

// The first two bytes of an AudioSpecificConfig: object type (5 bits), sampling index (4), channels (4).
using AacConfig = std::array<uint8_t, 2>;

// Samples per channel in one AAC frame.
constexpr int kAacFrameSamples = 1024;

// The size of an ADTS header without a checksum.
constexpr size_t kAdtsHeaderSize = 7;

// The header that goes in front of a raw AAC frame of `rawSize` bytes.
std::array<uint8_t, kAdtsHeaderSize> MakeAdtsHeader(AacConfig config, size_t rawSize);

// The channel count of a configuration; 0 when the stream itself describes its channels.
int AacChannels(AacConfig config);

} // namespace Qiv::Media

// Reads the header of one ADTS frame.
class CADTSParser {
public:
    // False, and every getter gives 0, when the bytes do not begin with an ADTS header.
    bool Init(Qiv::ByteView bytes);

    // In Hz; 0 for a reserved sampling index.
    int GetSample() const;
    int GetChannel() const { return m_channelConfig; }
    // Header included.
    size_t GetAACFrameLength() const { return m_frameLength; }
    // 7, or 9 with a checksum.
    size_t GetHeaderLength() const { return m_headerLength; }
    Qiv::Media::AacConfig GetConfig() const;

private:
    int m_objectType = 0;
    int m_samplingIndex = 0;
    int m_channelConfig = 0;
    size_t m_frameLength = 0;
    size_t m_headerLength = 0;
};
