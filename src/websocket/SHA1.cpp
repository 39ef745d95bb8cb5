#include "websocket/SHA1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
constexpr unsigned kLengthOffset = 56; // where the last block holds the message's length

// The standard's logical function plus its constant, for step t.
uint32_t Mix(int t, uint32_t b, uint32_t c, uint32_t d)
{
    if (t < 20)
        return ((b & c) | (~b & d)) + 0x5a827999;
    if (t < 40)
        return (b ^ c ^ d) + 0x6ed9eba1;
    if (t < 60)
        return ((b & c) | (b & d) | (c & d)) + 0x8f1bbcdc;
    return (b ^ c ^ d) + 0xca62c1d6;
}
} // namespace

SHA1::SHA1()
{
    Reset();
}

void SHA1::Reset()
{
    m_digest = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    m_blockIndex = 0;
    m_bitLength = 0;
    m_computed = false;
    m_corrupted = false;
}

void SHA1::Input(const unsigned char* bytes, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        m_bitLength += 8;
        m_corrupted = m_corrupted || m_computed || m_bitLength == 0;
        if (m_corrupted)
            return;
        Append(bytes[i]);
    }
}

void SHA1::Input(const char* bytes, unsigned length)
{
    Input(reinterpret_cast<const unsigned char*>(bytes), length);
}

void SHA1::Input(unsigned char byte)
{
    Input(&byte, 1);
}

void SHA1::Input(char byte)
{
    Input(&byte, 1);
}

SHA1& SHA1::operator<<(const char* text)
{
    Input(text, static_cast<unsigned>(std::strlen(text)));
    return *this;
}

SHA1& SHA1::operator<<(const unsigned char* text)
{
    return *this << reinterpret_cast<const char*>(text);
}

SHA1& SHA1::operator<<(char byte)
{
    Input(byte);
    return *this;
}

SHA1& SHA1::operator<<(unsigned char byte)
{
    Input(byte);
    return *this;
}

bool SHA1::Result(unsigned* digest)
{
    if (m_corrupted)
        return false;

    if (!m_computed) {
        Append(0x80);
        while (m_blockIndex != kLengthOffset)
            Append(0);
        for (int shift = 56; shift >= 0; shift -= 8)
            Append(static_cast<uint8_t>(m_bitLength >> shift));
        m_computed = true;
    }
    std::ranges::copy(m_digest, digest);
    return true;
}

void SHA1::Append(uint8_t byte)
{
    m_block[m_blockIndex++] = byte;
    if (m_blockIndex == m_block.size()) {
        ProcessBlock();
        m_blockIndex = 0;
    }
}

void SHA1::ProcessBlock()
{
    std::array<uint32_t, 80> w{};
    for (size_t i = 0; i < m_block.size(); ++i)
        w[i / 4] = w[i / 4] << 8 | m_block[i];
    for (size_t t = 16; t < w.size(); ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    auto state = m_digest;
    for (int t = 0; t < 80; ++t) {
        const auto [a, b, c, d, e] = state;
        state = {std::rotl(a, 5) + Mix(t, b, c, d) + e + w[t], a, std::rotl(b, 30), c, d};
    }
    for (size_t i = 0; i < state.size(); ++i)
        m_digest[i] += state[i];
}
