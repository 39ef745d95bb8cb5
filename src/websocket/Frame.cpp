#include "websocket/Frame.h"

#include "base/CByteReader.h"

namespace Qiv {
namespace {
constexpr uint8_t kFinalBit = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kOpcodeBits = 0x0f;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLengthBits = 0x7f;
constexpr uint8_t kLength16 = 126;
constexpr uint8_t kLength64 = 127;
constexpr size_t kMaskSize = 4;
} // namespace

bool FrameHeader::IsLegal() const
{
    switch (opcode) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
        return !reservedBits;
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
        return !reservedBits && final && payloadSize <= kMaxControlPayload;
    }
    return false;
}

std::optional<FrameHeader> ReadFrameHeader(std::span<const char> bytes)
{
    CByteReader reader(AsBytes(std::string_view(bytes.data(), bytes.size())));
    const uint8_t first = reader.U8();
    const uint8_t second = reader.U8();
    const uint8_t length = second & kLengthBits;

    FrameHeader header;
    header.final = first & kFinalBit;
    header.reservedBits = first & kReservedBits;
    header.opcode = static_cast<Opcode>(first & kOpcodeBits);
    header.masked = second & kMaskBit;
    header.payloadSize = length == kLength16 ? reader.U16Be() : length == kLength64 ? reader.U64Be() : length;
    reader.Skip(header.masked ? kMaskSize : 0);
    header.size = reader.Position();
    return reader.Ok() ? std::optional(header) : std::nullopt;
}

std::span<char> Unmask(const FrameHeader& header, std::span<char> frame)
{
    const auto payload = frame.subspan(header.size);
    if (header.masked) {
        const auto key = frame.first(header.size).last(kMaskSize);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] ^= key[i % kMaskSize];
    }
    return payload;
}

std::span<char> PrependFrameHeader(Opcode opcode, std::span<char> payload)
{
    const uint64_t size = payload.size();
    const int extraBytes = size < kLength16 ? 0 : size <= UINT16_MAX ? 2 : 8;

    char* start = payload.data();
    for (int i = 0; i < extraBytes; ++i)
        *--start = static_cast<char>(size >> (8 * i));
    *--start = static_cast<char>(extraBytes == 0 ? size : extraBytes == 2 ? kLength16 : kLength64);
    *--start = static_cast<char>(kFinalBit | static_cast<uint8_t>(opcode));
    return {start, payload.data() + payload.size()};
}

} // namespace Qiv
