#include "idlink/session/PacketCodec.h"

#include <algorithm>
#include <utility>

namespace Qiv::IdLink {
namespace {

constexpr size_t kFlagsOffset = 3;
constexpr size_t kPartialSpan = 64;

struct OpenedHeader {
    Header header;
    size_t span; // Of the whole packet.
    uint8_t mask = 0;
};

// Both ends look at the header as it is transmitted, even when it is encrypted.
size_t SpanOf(ByteView header)
{
    return header[kFlagsOffset] & Flag::kPartial ? kPartialSpan : SIZE_MAX;
}

bool IsAcceptable(const std::optional<Header>& header)
{
    return header && header->length <= kMaxPayload && header->HasOption(Route::kForPeers);
}

void ApplyMask(std::span<uint8_t> payload, uint8_t mask)
{
    for (uint8_t& byte : payload)
        byte ^= mask;
}

// Gives any header that has the magic, acceptable or not.
std::optional<OpenedHeader> OpenHeader(ByteView wire, const CScrambler& scrambler, const KeyFinder& keys)
{
    std::array<uint8_t, kHeaderSize> bytes;
    std::ranges::copy(wire.first(kHeaderSize), bytes.begin());
    scrambler.ReverseTransCodePartial(bytes, kHeaderSize);
    const auto plain = ParseHeader(bytes);

    if (!IsAcceptable(plain)) {
        for (const CAesKey* key : keys()) {
            auto decrypted = bytes;
            key->Decrypt(decrypted);
            if (auto header = ParseHeader(decrypted); IsAcceptable(header)) {
                const uint8_t mask = std::exchange(header->kind, 0);
                return OpenedHeader{*header, SpanOf(bytes), mask};
            }
        }
    }
    return plain ? std::optional(OpenedHeader{*plain, SpanOf(bytes)}) : std::nullopt;
}

Packet OpenPayload(const OpenedHeader& opened, std::span<uint8_t> payload, const CScrambler& scrambler)
{
    scrambler.ReverseTransCodePartial(payload, opened.span - kHeaderSize);
    if (opened.mask != 0)
        ApplyMask(payload, opened.mask);
    return {opened.header, payload};
}

} // namespace

Bytes MakeProtectedPacket(Header header, ByteView payload, uint8_t mask, const CAesKey& key)
{
    header.kind = payload.empty() ? 0 : mask;
    Bytes packet = MakePacket(header, payload);
    key.Encrypt(std::span(packet).first(kHeaderSize));
    ApplyMask(std::span(packet).subspan(kHeaderSize), mask);
    return packet;
}

void Scramble(std::span<uint8_t> packet, const CScrambler& scrambler)
{
    scrambler.TransCodePartial(packet, SpanOf(packet));
}

std::optional<Packet> DecodeDatagram(std::span<uint8_t> datagram, const CScrambler& scrambler, const KeyFinder& keys)
{
    if (datagram.size() < kHeaderSize)
        return std::nullopt;
    const auto opened = OpenHeader(datagram, scrambler, keys);
    if (!opened || !IsAcceptable(opened->header) || kHeaderSize + opened->header.length != datagram.size())
        return std::nullopt;
    return OpenPayload(*opened, datagram.subspan(kHeaderSize), scrambler);
}

void CPacketStream::Append(ByteView bytes)
{
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<ptrdiff_t>(std::exchange(m_consumed, 0)));
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::optional<Packet> CPacketStream::Next(const CScrambler& scrambler, const KeyFinder& keys)
{
    while (m_bytes.size() - m_consumed >= kHeaderSize) {
        const auto rest = std::span(m_bytes).subspan(m_consumed);
        const auto opened = OpenHeader(rest, scrambler, keys);
        if (!opened || opened->header.length > kMaxPayload) {
            m_consumed += opened ? kHeaderSize : 1;
            continue;
        }
        if (rest.size() < kHeaderSize + opened->header.length)
            break;
        m_consumed += kHeaderSize + opened->header.length;
        if (IsAcceptable(opened->header))
            return OpenPayload(*opened, rest.subspan(kHeaderSize, opened->header.length), scrambler);
    }
    return std::nullopt;
}

} // namespace Qiv::IdLink
