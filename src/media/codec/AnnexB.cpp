/*
 * Cuts an Annex B stream into NAL units without copying, and picks a frame's parameter sets from
 * them. The iterator finds the end of a unit by searching for the next start code, so the views
 * hold only as long as the stream's bytes do.
 */
#include "media/codec/AnnexB.h"

#include <cstring>

namespace Qiv::Media {
namespace {

constexpr size_t kStartCodeSize = 3;

// The offset of the first 00 00 01, or the size of the stream.
size_t FindStartCode(ByteView stream)
{
    // Coded data is close to random, so memchr passes over some 256 bytes a call.
    for (size_t at = kStartCodeSize - 1; at < stream.size(); at += kStartCodeSize) {
        const void* one = std::memchr(&stream[at], 1, stream.size() - at);
        if (!one)
            break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(one) - stream.data());
        // A 1 that ends no start code rules out the next two bytes too, since two zeros must come
        // first; hence the step of three.
        if (stream[at - 1] == 0 && stream[at - 2] == 0)
            return at - 2;
    }
    return stream.size();
}

} // namespace

NalUnits::Iterator::Iterator(ByteView stream) : m_rest(stream.subspan(FindStartCode(stream)))
{
    ++*this;
}

NalUnits::Iterator& NalUnits::Iterator::operator++()
{
    m_unit = {};
    // Empty units are passed over, because an empty m_unit is what equals end().
    while (m_unit.empty() && !m_rest.empty()) {
        const auto body = m_rest.subspan(kStartCodeSize);
        // In 65 88 00 00 00 01 the search stops at offset 3, and the zero before it is dropped,
        // which leaves 65 88.
        size_t size = FindStartCode(body);
        m_rest = body.subspan(size);
        if (!m_rest.empty() && size > 0 && body[size - 1] == 0)
            --size; // The first byte of a four-byte start code.
        m_unit = body.first(size);
    }
    return *this;
}

ParameterSets FindH264ParameterSets(ByteView frame)
{
    ParameterSets sets;
    for (const NalUnit unit : NalUnits(frame)) {
        if (H264::TypeOf(unit) == H264::kSps)
            sets.sps = unit;
        else if (H264::TypeOf(unit) == H264::kPps)
            sets.pps = unit;
        // Leaving here spares the search through the picture data that usually follows.
        if (!sets.sps.empty() && !sets.pps.empty())
            break;
    }
    return sets;
}

ParameterSets FindH265ParameterSets(ByteView frame)
{
    ParameterSets sets;
    for (const NalUnit unit : NalUnits(frame)) {
        if (H265::TypeOf(unit) == H265::kVps)
            sets.vps = unit;
        else if (H265::TypeOf(unit) == H265::kSps)
            sets.sps = unit;
        else if (H265::TypeOf(unit) == H265::kPps)
            sets.pps = unit;
        if (!sets.vps.empty() && !sets.sps.empty() && !sets.pps.empty())
            break;
    }
    return sets;
}

} // namespace Qiv::Media
