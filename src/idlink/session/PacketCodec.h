// Between packets and the bytes on the wire: scrambling, header protection and the framing of TCP streams.
#pragma once

#include "idlink/session/CScrambler.h"
#include "idlink/session/Crypto.h"
#include "idlink/session/Packet.h"

#include <functional>

namespace Qiv::IdLink {

struct Packet {
    Header header;
    ByteView payload;
};

// The keys under which the sender may have protected a packet. Asked only when a header makes no sense as it is.
using KeyFinder = std::function<std::vector<const CAesKey*>()>;

// Like MakePacket, with the header encrypted and the payload XORed with `mask`.
Bytes MakeProtectedPacket(Header header, ByteView payload, uint8_t mask, const CAesKey& key);
void Scramble(std::span<uint8_t> packet, const CScrambler& scrambler);

// Decodes in place. Gives only a whole, well-formed packet that is meant for a client or a device.
std::optional<Packet> DecodeDatagram(std::span<uint8_t> datagram, const CScrambler& scrambler, const KeyFinder& keys);

// Cuts a TCP stream into packets, and finds the next one after stray bytes.
class CPacketStream {
public:
    // Ends the life of the payloads handed out so far.
    void Append(ByteView bytes);
    std::optional<Packet> Next(const CScrambler& scrambler, const KeyFinder& keys);

private:
    Bytes m_bytes;
    size_t m_consumed = 0;
};

} // namespace Qiv::IdLink
