#pragma once

#include "idlink/Types.h"

#include <array>
#include <optional>
#include <string_view>

namespace Qiv::IdLink {

// The reversible shuffle that every packet undergoes on the wire. It obscures; it does not protect.
class CScrambler {
public:
    static constexpr size_t kBlockSize = 16;

    // `numbers` is the comma-separated list that docs/idlink.md describes. Fails unless the result can be inverted.
    static std::optional<CScrambler> Create(std::string_view keyPhrase, std::string_view numbers);

    // Scrambles the first `span` bytes in place, or all of them where there are fewer.
    void TransCodePartial(std::span<uint8_t> bytes, size_t span) const;
    void ReverseTransCodePartial(std::span<uint8_t> bytes, size_t span) const;
    // The byte that masks the payload of a protected packet.
    uint8_t Mask(uint16_t sequence) const { return m_masks[sequence % m_masks.size()]; }

private:
    using Block = std::span<uint8_t, kBlockSize>;

    CScrambler() = default;
    void XorKey(std::span<uint8_t> bytes) const;
    void Swap(std::span<uint8_t> tail) const;

    std::array<uint8_t, kBlockSize> m_key{};
    std::array<uint8_t, 4> m_inputRotations{};
    std::array<uint8_t, kBlockSize> m_placement{}; // For each output byte, the input byte it is taken from.
    std::array<uint8_t, 4> m_outputRotations{};
    std::array<uint8_t, 2> m_shuffle2{};
    std::array<uint8_t, 4> m_shuffle4{};
    std::array<uint8_t, 8> m_shuffle8{};
    std::array<uint8_t, 10> m_masks{};
};

} // namespace Qiv::IdLink
