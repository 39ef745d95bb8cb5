#include "idlink/session/CScrambler.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace Qiv::IdLink {
namespace {

static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");

constexpr int kRight = 1;
constexpr int kLeft = -1;

bool TakeNumbers(std::string_view& text, std::span<uint8_t> numbers)
{
    for (uint8_t& number : numbers) {
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(", ")));
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc{})
            return false;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
    }
    return true;
}

bool IsPermutation(ByteView order)
{
    return std::ranges::all_of(order, [&](uint8_t i) { return i < order.size() && std::ranges::count(order, i) == 1; });
}

bool IsOwnInverse(ByteView order)
{
    return IsPermutation(order) && std::ranges::all_of(order, [&](uint8_t i) { return order[order[i]] == i; });
}

void RotateWords(uint8_t* block, const std::array<uint8_t, 4>& amounts, int direction)
{
    std::array<uint32_t, 4> words;
    std::memcpy(words.data(), block, sizeof words);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = std::rotr(words[i], direction * amounts[i]);
    std::memcpy(block, words.data(), sizeof words);
}

void Gather(std::span<uint8_t> bytes, ByteView order)
{
    std::array<uint8_t, CScrambler::kBlockSize> source;
    std::ranges::copy(bytes, source.begin());
    for (size_t i = 0; i < order.size(); ++i)
        bytes[i] = source[order[i]];
}

void Scatter(std::span<uint8_t> bytes, ByteView order)
{
    std::array<uint8_t, CScrambler::kBlockSize> source;
    std::ranges::copy(bytes, source.begin());
    for (size_t i = 0; i < order.size(); ++i)
        bytes[order[i]] = source[i];
}

} // namespace

std::optional<CScrambler> CScrambler::Create(std::string_view keyPhrase, std::string_view numbers)
{
    CScrambler s;
    if (keyPhrase.size() < s.m_key.size())
        return std::nullopt;
    std::ranges::copy(keyPhrase.substr(0, s.m_key.size()), s.m_key.begin());

    const std::span<uint8_t> lists[] = {
        s.m_inputRotations, s.m_placement, s.m_outputRotations, s.m_shuffle2, s.m_shuffle4, s.m_shuffle8, s.m_masks};
    for (const auto list : lists) {
        if (!TakeNumbers(numbers, list))
            return std::nullopt;
    }
    const bool invertible = IsPermutation(s.m_placement) && IsOwnInverse(s.m_shuffle2) && IsOwnInverse(s.m_shuffle4) &&
                            IsOwnInverse(s.m_shuffle8);
    return numbers.empty() && invertible ? std::optional(s) : std::nullopt;
}

void CScrambler::XorKey(std::span<uint8_t> bytes) const
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= m_key[i];
}

void CScrambler::Swap(std::span<uint8_t> tail) const
{
    for (const ByteView shuffle : {ByteView(m_shuffle2), ByteView(m_shuffle4), ByteView(m_shuffle8)}) {
        if (shuffle.size() == tail.size())
            Gather(tail, shuffle);
    }
}

void CScrambler::TransCodePartial(std::span<uint8_t> bytes, size_t span) const
{
    for (bytes = bytes.first(std::min(span, bytes.size())); bytes.size() >= kBlockSize;
         bytes = bytes.subspan(kBlockSize)) {
        const Block block = bytes.first<kBlockSize>();
        RotateWords(block.data(), m_inputRotations, kRight);
        XorKey(block);
        Gather(block, m_placement);
        RotateWords(block.data(), m_outputRotations, kRight);
    }
    XorKey(bytes);
    Swap(bytes);
}

void CScrambler::ReverseTransCodePartial(std::span<uint8_t> bytes, size_t span) const
{
    for (bytes = bytes.first(std::min(span, bytes.size())); bytes.size() >= kBlockSize;
         bytes = bytes.subspan(kBlockSize)) {
        const Block block = bytes.first<kBlockSize>();
        RotateWords(block.data(), m_outputRotations, kLeft);
        Scatter(block, m_placement);
        XorKey(block);
        RotateWords(block.data(), m_inputRotations, kLeft);
    }
    Swap(bytes);
    XorKey(bytes);
}

} // namespace Qiv::IdLink
