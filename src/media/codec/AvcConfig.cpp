#include "media/codec/AvcConfig.h"

#include "base/CByteWriter.h"

namespace Qiv::Media {

Bytes BuildAvcConfig(NalUnit sps, NalUnit pps)
{
    constexpr size_t kProfileAndLevelSize = 3; // Behind the SPS's header byte.
    constexpr uint8_t kVersion = 1;
    constexpr uint8_t kFourByteLengths = 0xFF;
    constexpr uint8_t kOneSps = 0xE1;
    constexpr uint8_t kOnePps = 1;

    if (sps.size() <= kProfileAndLevelSize || sps.size() > UINT16_MAX || pps.empty() || pps.size() > UINT16_MAX)
        return {};
    CByteWriter record;
    record.U8(kVersion).Append(sps.subspan(1, kProfileAndLevelSize)).U8(kFourByteLengths);
    record.U8(kOneSps).U16Be(sps.size()).Append(sps);
    record.U8(kOnePps).U16Be(pps.size()).Append(pps);
    return record.Take();
}

} // namespace Qiv::Media
