// WebSocket base framing (RFC 6455, section 5.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Qiv {

enum class Opcode : uint8_t {
    Continuation = 0,
    Text = 1,
    Binary = 2,
    Close = 8,
    Ping = 9,
    Pong = 10,
};

constexpr size_t kMaxControlPayload = 125;

struct FrameHeader {
    bool final = false;
    bool reservedBits = false;
    bool masked = false;
    Opcode opcode{};
    size_t size = 0; // of the header, the masking key included
    uint64_t payloadSize = 0;

    // Whether a peer may send this when no extension was agreed.
    bool IsLegal() const;
};

// Nothing until the whole header has arrived.
std::optional<FrameHeader> ReadFrameHeader(std::span<const char> bytes);

// Unmasks a whole frame in place and returns its payload.
std::span<char> Unmask(const FrameHeader& header, std::span<char> frame);

// Writes the header of a final, unmasked frame into the 2 to 10 bytes before `payload`, and returns the whole frame.
std::span<char> PrependFrameHeader(Opcode opcode, std::span<char> payload);

} // namespace Qiv
