// The dispatch servers' packets and the text that lists the servers. docs/p2p.md draws the packets.
#pragma once

#include "base/Bytes.h"

#include <optional>
#include <string>

namespace Qiv::P2p {

// The sizes of the fields, terminator included.
inline constexpr size_t kDispatchIdSize = 128;
inline constexpr size_t kDispatchValueSize = 64;

struct DispatchServer {
    std::string host;
    uint16_t port = 0;

    bool operator==(const DispatchServer&) const = default;
};

struct DispatchReply {
    int result = 0;
    std::string host;
    uint16_t port = 0;
    uint32_t value = 0;
};

// Nothing for an empty text or a bad entry.
std::optional<std::vector<DispatchServer>> ReadServerList(std::string_view text);

Bytes DispatchQuery(std::string_view uid);
Bytes DispatchRegistration(std::string_view id, std::string_view value);
std::optional<DispatchReply> ReadDispatchReply(ByteView datagram);

} // namespace Qiv::P2p
