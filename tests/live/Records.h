// Video records made by hand, unit by unit.
#pragma once

#include "base/CByteWriter.h"
#include "qiv/types.h"

namespace Qiv::Test {

inline const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC};
inline const Bytes kPps = {0x68, 0xEE, 0x3C};
inline const Bytes kIdr = {0x65, 0x88, 0x84};
inline const Bytes kInter = {0x41, 0x9A, 0x21};

struct Video {
    std::vector<Bytes> units;
    uint64_t time = 0;
    bool key = false;
    uint32_t width = 640;
    uint32_t codec = QIVCODEC_H264;
    size_t startCodeSize = 4;

    Bytes Record() const
    {
        CByteWriter data;
        for (const Bytes& unit : units)
            data.Zeros(startCodeSize - 1).U8(1).Append(unit);
        const QIVDEC_DATA header{.kind = QIVMEDIA_VIDEO,
                                 .codec = codec,
                                 .isKey = key,
                                 .width = width,
                                 .height = 360,
                                 .pts = time,
                                 .length = static_cast<uint32_t>(data.Size())};
        return CByteWriter().Append(BytesOf(header)).Append(data.View()).Take();
    }
};

inline Video KeyFrame(uint64_t time, const Bytes& slice = kIdr)
{
    return {.units = {kSps, kPps, slice}, .time = time, .key = true};
}

} // namespace Qiv::Test
