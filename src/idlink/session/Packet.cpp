#include "idlink/session/Packet.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"

namespace Qiv::IdLink {
namespace {

constexpr uint16_t kMagic = 0x0204;

} // namespace

Bytes MakePacket(Header header, ByteView payload)
{
    CByteWriter writer;
    writer.U16Le(kMagic).U8(header.version).U8(header.flags | Flag::kKnowsPartial);
    writer.U16Le(static_cast<uint16_t>(payload.size())).U16Le(header.sequence);
    writer.U16Le(static_cast<uint16_t>(header.type)).U16Le(header.route);
    writer.U16Le(header.shortId).U8(header.channel).U8(header.kind);
    return writer.Append(payload).Take();
}

std::optional<Header> ParseHeader(ByteView bytes)
{
    CByteReader reader(bytes);
    Header header;
    const uint16_t magic = reader.U16Le();
    header.version = reader.U8();
    header.flags = reader.U8();
    header.length = reader.U16Le();
    header.sequence = reader.U16Le();
    header.type = static_cast<Msg>(reader.U16Le());
    header.route = reader.U16Le();
    header.shortId = reader.U16Le();
    header.channel = reader.U8();
    header.kind = reader.U8();
    return reader.Ok() && magic == kMagic ? std::optional(header) : std::nullopt;
}

} // namespace Qiv::IdLink
