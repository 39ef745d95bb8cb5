#pragma once

#include <array>
#include <cstdint>

// The SHA-1 digest (FIPS 180-1), as the WebSocket handshake needs it.
class SHA1 {
public:
    SHA1();
    virtual ~SHA1() = default;

    void Reset();

    // Input after Result spoils the digest until the next Reset.
    void Input(const unsigned char* bytes, unsigned length);
    void Input(const char* bytes, unsigned length);
    void Input(unsigned char byte);
    void Input(char byte);
    SHA1& operator<<(const char* text);
    SHA1& operator<<(const unsigned char* text);
    SHA1& operator<<(char byte);
    SHA1& operator<<(unsigned char byte);

    // Writes the five digest words in host order. False when the digest is spoilt.
    bool Result(unsigned* digest);

private:
    void Append(uint8_t byte);
    void ProcessBlock();

    std::array<uint32_t, 5> m_digest{};
    std::array<uint8_t, 64> m_block{};
    unsigned m_blockIndex = 0;
    uint64_t m_bitLength = 0;
    bool m_computed = false;
    bool m_corrupted = false;
};
