#include "idlink/rdt/RdtPacket.h"

#include "base/CByteReader.h"
#include "idlink/rdt.h"

namespace Qiv::IdLink {
namespace {

constexpr uint32_t kMagic = 0xF1C2975A;
constexpr size_t kBlockSize = 16;
constexpr size_t kSelectiveAckSize = 72;

Sequence ReadSequence(CByteReader& reader)
{
    const uint32_t low = reader.U32Le();
    return {reader.U32Le(), low};
}

void WriteSequence(CByteWriter& writer, Sequence sequence)
{
    writer.U32Le(sequence.low).U32Le(sequence.high);
}

} // namespace

std::optional<RdtPacket> ParseRdtPacket(ByteView datagram)
{
    CByteReader reader(datagram);
    RdtPacket packet;
    const uint32_t magic = reader.U32Le();
    packet.kind = static_cast<RdtKind>(reader.U8());
    packet.version = reader.U8();
    const size_t length = reader.U16Le();
    packet.sequence = ReadSequence(reader);
    reader.Skip(1);
    packet.channelId = reader.U8();
    reader.Skip(2);
    packet.data = reader.Take(length);
    if (!reader.Ok() || magic != kMagic || length > RDT_MAX_PACKET_DATA)
        return std::nullopt;
    return packet;
}

void WriteRdtPacket(const RdtPacket& packet, CByteWriter& writer)
{
    writer.U32Le(kMagic).U8(static_cast<uint8_t>(packet.kind)).U8(packet.version);
    writer.U16Le(static_cast<uint16_t>(packet.data.size()));
    WriteSequence(writer, packet.sequence);
    writer.Zeros(1).U8(packet.channelId).Zeros(2).Append(packet.data);
}

std::optional<std::vector<SequenceRange>> ParseBlocks(ByteView data)
{
    CByteReader reader(data);
    reader.Skip(4);
    const size_t count = reader.U32Le();
    if (!reader.Ok() || count > reader.Remaining() / kBlockSize)
        return std::nullopt;
    std::vector<SequenceRange> blocks(count);
    for (SequenceRange& block : blocks)
        block = {ReadSequence(reader), ReadSequence(reader)};
    return blocks;
}

Bytes WriteBlock(SequenceRange range)
{
    CByteWriter writer;
    writer.Zeros(4).U32Le(1);
    WriteSequence(writer, range.first);
    WriteSequence(writer, range.last);
    return writer.PadTo(kSelectiveAckSize).Take();
}

} // namespace Qiv::IdLink
