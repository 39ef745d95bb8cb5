// H.264 and H.265 in the Annex B byte stream format: NAL units, each behind a start code.
#pragma once

#include "base/Bytes.h"

#include <iterator>

namespace Qiv::Media {

// One NAL unit from its header byte on, without start code. It points into the stream it was found in.
using NalUnit = ByteView;

// The units of a byte stream, for a range-based for. Start codes of three and four bytes are both
// recognised; bytes before the first one are ignored, and no unit is empty.
class NalUnits {
public:
    class Iterator {
    public:
        explicit Iterator(ByteView stream);

        NalUnit operator*() const { return m_unit; }
        Iterator& operator++();
        bool operator==(std::default_sentinel_t) const { return m_unit.empty(); }

    private:
        NalUnit m_unit;
        ByteView m_rest; // From the next start code on.
    };

    explicit NalUnits(ByteView stream) : m_stream(stream) {}

    Iterator begin() const { return Iterator(m_stream); }
    std::default_sentinel_t end() const { return {}; }

private:
    ByteView m_stream;
};

namespace H264 {

enum NalType { kSlice = 1, kIdrSlice = 5, kSei = 6, kSps = 7, kPps = 8, kDelimiter = 9 };

inline int TypeOf(NalUnit unit)
{
    return unit[0] & 0x1F;
}

inline bool IsSlice(NalUnit unit)
{
    return TypeOf(unit) >= kSlice && TypeOf(unit) <= kIdrSlice;
}

} // namespace H264

namespace H265 {

enum NalType { kVps = 32, kSps = 33, kPps = 34, kDelimiter = 35, kPrefixSei = 39 };

inline int TypeOf(NalUnit unit)
{
    return (unit[0] >> 1) & 0x3F;
}

} // namespace H265

// The parameter sets of one frame. A set that the frame lacks is empty; H.264 has no VPS.
struct ParameterSets {
    NalUnit vps;
    NalUnit sps;
    NalUnit pps;
};

// Both stop as soon as every kind has been seen. Until then a later set replaces an earlier one of its kind.
ParameterSets FindH264ParameterSets(ByteView frame);
ParameterSets FindH265ParameterSets(ByteView frame);

} // namespace Qiv::Media
