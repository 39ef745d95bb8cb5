/*
 * Turns the two bytes of an AudioSpecificConfig into an ADTS header, and an ADTS header back into
 * those two bytes. The getters answer from what Init last read, and a header length of 0 marks
 * that it found no header.
 */
#include "media/codec/Adts.h"

namespace {

constexpr size_t kChecksumSize = 2;
// The three entries left out are 0, the rate given for the reserved indexes 13 to 15.
constexpr std::array<int, 16> kSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};

int ChannelConfig(Qiv::Media::AacConfig config)
{
    return (config[1] >> 3) & 0x0F;
}

} // namespace

namespace Qiv::Media {

std::array<uint8_t, kAdtsHeaderSize> MakeAdtsHeader(AacConfig config, size_t rawSize)
{
    const int profile = ((config[0] >> 3) - 1) & 3;
    // The index straddles both bytes: 12 10 in hex gives 2 << 1 | 0 = 4, so 44100 Hz, with object
    // type 2 and 2 channels.
    const int samplingIndex = (config[0] & 7) << 1 | config[1] >> 7;
    const int channels = ChannelConfig(config) & 7;
    const size_t length = kAdtsHeaderSize + rawSize;
    return {0xFF,
            0xF1, // MPEG-4, no checksum.
            static_cast<uint8_t>(profile << 6 | samplingIndex << 2 | channels >> 2),
            static_cast<uint8_t>(channels << 6 | static_cast<int>((length >> 11) & 3)),
            static_cast<uint8_t>(length >> 3),
            static_cast<uint8_t>(length << 5 | 0x1F),
            0xFC}; // Variable bit rate, one block.
}

int AacChannels(AacConfig config)
{
    constexpr int kSevenPointOne = 7;
    return ChannelConfig(config) == kSevenPointOne ? 8 : ChannelConfig(config);
}

} // namespace Qiv::Media

bool CADTSParser::Init(Qiv::ByteView bytes)
{
    *this = {};
    // The mask passes over the MPEG version and the checksum flag, so F1 and F9 both match, but
    // the two layer bits must be 0.
    if (bytes.size() < Qiv::Media::kAdtsHeaderSize || bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0)
        return false;
    const bool hasChecksum = (bytes[1] & 1) == 0;
    m_headerLength = Qiv::Media::kAdtsHeaderSize + (hasChecksum ? kChecksumSize : 0);
    m_objectType = (bytes[2] >> 6) + 1;
    m_samplingIndex = (bytes[2] >> 2) & 0x0F;
    m_channelConfig = (bytes[2] & 1) << 2 | bytes[3] >> 6;
    m_frameLength = static_cast<size_t>((bytes[3] & 3) << 11 | bytes[4] << 3 | bytes[5] >> 5);
    return true;
}

int CADTSParser::GetSample() const
{
    // Without this test a failed Init would leave index 0 and give 96000.
    return m_headerLength == 0 ? 0 : kSampleRates[static_cast<size_t>(m_samplingIndex)];
}

Qiv::Media::AacConfig CADTSParser::GetConfig() const
{
    return {static_cast<uint8_t>(m_objectType << 3 | m_samplingIndex >> 1),
            static_cast<uint8_t>(m_samplingIndex << 7 | m_channelConfig << 3)};
}
