#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// An unsigned integer of up to 1120 bits, with the arithmetic that an RSA pair needs. Operations return a new value.
// One whose result would not fit throws std::overflow_error; a division by zero throws std::domain_error.
class CBigInt {
public:
    static constexpr size_t kMaxWords = 35;

    CBigInt() = default;
    explicit CBigInt(uint64_t value) { Mov(value); }

    void Mov(const CBigInt& b) { *this = b; }
    void Mov(uint64_t value);

    // -1, 0 or 1 as this is less than, equal to or greater than `b`.
    int Cmp(const CBigInt& b) const;
    bool operator==(const CBigInt& b) const = default;

    CBigInt Add(const CBigInt& b) const;
    // 0 when `b` is the larger.
    CBigInt Sub(const CBigInt& b) const;
    CBigInt Mul(const CBigInt& b) const;
    CBigInt Div(const CBigInt& b) const;
    CBigInt Mod(const CBigInt& b) const;

    CBigInt Add(uint32_t v) const { return Add(CBigInt(v)); }
    CBigInt Sub(uint32_t v) const { return Sub(CBigInt(v)); }
    CBigInt Mul(uint32_t v) const { return Mul(CBigInt(v)); }
    CBigInt Div(uint32_t v) const { return Div(CBigInt(v)); }
    uint32_t Mod(uint32_t v) const;

    CBigInt operator+(const CBigInt& b) const { return Add(b); }
    CBigInt operator-(const CBigInt& b) const { return Sub(b); }
    CBigInt operator*(const CBigInt& b) const { return Mul(b); }

    // Reads digits of either case; any other character counts as 0. False, with the value unchanged, when the number
    // does not fit.
    bool Get(std::string_view text, unsigned base);
    // Writes upper-case digits without leading zeros. A base outside 2 to 16 gives an empty text.
    void Put(std::string& text, unsigned base) const;

    // The inverse of this number modulo `a`, when the two are coprime.
    CBigInt Euc(const CBigInt& a) const;
    // This number to the power `e`, modulo `n`. An exponent of 1 returns it unreduced.
    CBigInt RsaTrans(const CBigInt& e, const CBigInt& n) const;

    // 1 for a probable prime. The primes up to 4001 serve as the sieve and give 0.
    int Rab() const;
    // Becomes a random probable prime of exactly `words` words that leaves remainder 3 modulo 4.
    void GetPrime(int words);

    // All kMaxWords words, least significant first.
    const uint32_t* GetValue() const { return m_dwWords.data(); }
    // The number of significant bits.
    size_t BitLength() const;

private:
    static CBigInt FromWords(std::span<const uint32_t> words);
    std::span<const uint32_t> Words() const { return {m_dwWords.data(), m_dwLen}; }
    CBigInt MulMod(const CBigInt& b, const CBigInt& n) const;

    // The top significant word is not zero, unless the value is. All words above it are.
    size_t m_dwLen = 1;
    std::array<uint32_t, kMaxWords> m_dwWords{};
};
