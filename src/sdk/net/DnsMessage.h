#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace QivSdk {

// The RFC 1035 query for a name's A record. Empty for a name that is empty, overlong, or has an empty or overlong
// label.
std::vector<uint8_t> PakageDNS(std::string_view host, uint16_t id);

// Whether a datagram carries the id of `query`, which PakageDNS made, and repeats its question.
bool IsAnswerTo(std::span<const uint8_t> answer, std::span<const uint8_t> query);

// The first address in an answer to a query of `queryLength` bytes. Nothing for a refusal or an answer that ends early.
std::optional<std::array<uint8_t, 4>> RecvAnalyse(std::span<const uint8_t> answer, size_t queryLength);

} // namespace QivSdk
