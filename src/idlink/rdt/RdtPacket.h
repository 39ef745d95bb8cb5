#pragma once

#include "base/CByteWriter.h"
#include "idlink/Types.h"

#include <compare>
#include <functional>
#include <optional>

namespace Qiv::IdLink {

// A packet's place in the stream. The low word wraps early, after kLastLow.
struct Sequence {
    static constexpr uint32_t kLastLow = 0xF0000000;

    uint32_t high = 0;
    uint32_t low = 0;

    constexpr Sequence Next() const { return low >= kLastLow ? Sequence{high + 1, 0} : Sequence{high, low + 1}; }
    auto operator<=>(const Sequence&) const = default;
};

// Both ends are included.
struct SequenceRange {
    Sequence first;
    Sequence last;
};

enum class RdtKind : uint8_t {
    Hello = 1,
    Data = 2,
    End = 3,
    Stop = 4,
    Urgent = 16,
    Abort = 32,
    HelloAck = 65,
    DataAck = 66,
    EndAck = 67,
    SelectiveAck = 69,
    CumulativeAck = 70,
    UrgentAck = 80,
    AbortAck = 96,
    GaveUp = 112,
};

constexpr uint8_t kRdtVersion = 5;
constexpr Sequence kEndSequence{0xFFFFFFFF, 0xFFFFFFFF};

struct RdtPacket {
    RdtKind kind{};
    Sequence sequence{};
    ByteView data{};
    uint8_t channelId = 0; // The receiver's id; in a hello, the sender's own.
    uint8_t version = kRdtVersion;
};

// Sends one packet. Gives more than 0 when it left, 0 when it may be tried again, and else the session's error.
using RdtOutput = std::function<int(const RdtPacket&)>;

// The packet's data points into `datagram`.
std::optional<RdtPacket> ParseRdtPacket(ByteView datagram);
void WriteRdtPacket(const RdtPacket& packet, CByteWriter& writer);

// The data of a selective acknowledgement.
std::optional<std::vector<SequenceRange>> ParseBlocks(ByteView data);
Bytes WriteBlock(SequenceRange range);

} // namespace Qiv::IdLink
