// The datagrams of the reliable stream. docs/p2p.md draws them.
#pragma once

#include "base/CByteWriter.h"

#include <optional>

namespace Qiv::P2p {

inline constexpr size_t kMaxSegmentData = 1344;

// In segments.
inline constexpr uint32_t kReceiveWindow = 64;
inline constexpr uint32_t kMaxUnacknowledged = 128;

// Segment numbers do not wrap, so a stream has to end before they do. What lies above this lasts until its next check.
inline constexpr uint32_t kLastSegment = 0xFF000000;

enum class SegmentType : uint8_t { Data = 0xA1, Ack = 0xA2, Probe = 0xA3, Heartbeat = 0xA4 };

struct Segment {
    SegmentType type{};
    uint32_t seq = 0;
    uint16_t window = 0;
    uint32_t ack = 0;
    ByteView payload;
};

// Nothing for a datagram that is cut short or breaks a limit.
std::optional<Segment> ReadSegment(ByteView datagram);
void WriteSegment(CByteWriter& out, const Segment& segment);

} // namespace Qiv::P2p
