#include "p2p/stream/Segment.h"

#include "base/CByteReader.h"

namespace Qiv::P2p {
namespace {

constexpr size_t kReservedSize = 3;
constexpr size_t kMaxSackSize = 256 * sizeof(uint32_t);

} // namespace

std::optional<Segment> ReadSegment(ByteView datagram)
{
    CByteReader reader(datagram);
    Segment segment;
    segment.type = static_cast<SegmentType>(reader.U8());
    segment.seq = reader.U32Be();
    const size_t length = reader.U16Be();
    segment.window = reader.U16Be();
    segment.ack = reader.U32Be();
    reader.Skip(kReservedSize);
    segment.payload = reader.Take(length);

    if (!reader.Ok() || (segment.type == SegmentType::Data && (length == 0 || length > kMaxSegmentData)) ||
        (segment.type == SegmentType::Ack && length > kMaxSackSize))
        return std::nullopt;
    return segment;
}

void WriteSegment(CByteWriter& out, const Segment& segment)
{
    out.U8(static_cast<uint8_t>(segment.type))
        .U32Be(segment.seq)
        .U16Be(static_cast<uint16_t>(segment.payload.size()))
        .U16Be(segment.window)
        .U32Be(segment.ack)
        .Zeros(kReservedSize)
        .Append(segment.payload);
}

} // namespace Qiv::P2p
