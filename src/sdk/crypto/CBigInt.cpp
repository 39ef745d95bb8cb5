#include "sdk/crypto/CBigInt.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace {

constexpr int kWordBits = 32;
constexpr std::string_view kDigits = "0123456789ABCDEF";

using WordSpan = std::span<const uint32_t>;

// An intermediate value, with room for any product and for the word that division shifts out at the top.
struct Wide {
    std::array<uint32_t, 2 * CBigInt::kMaxWords + 1> words{};
    size_t length = 0;

    WordSpan Span() const { return {words.data(), length}; }
};

uint32_t Low(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

uint64_t Join(uint32_t high, uint32_t low)
{
    return uint64_t{high} << kWordBits | low;
}

Wide Multiply(WordSpan a, WordSpan b)
{
    Wide product{.length = a.size() + b.size()};
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            carry += uint64_t{a[i]} * b[j] + product.words[i + j];
            product.words[i + j] = Low(carry);
            carry >>= kWordBits;
        }
        product.words[i + b.size()] = Low(carry);
    }
    return product;
}

// x -= factor * b, over one word more than b has. Returns whether the result went below zero.
bool SubtractMultiple(uint32_t* x, WordSpan b, uint32_t factor)
{
    uint64_t borrow = 0;
    for (size_t i = 0; i <= b.size(); ++i) {
        const uint64_t take = (i < b.size() ? uint64_t{b[i]} * factor : 0) + borrow;
        borrow = (take >> kWordBits) + (x[i] < Low(take) ? 1 : 0);
        x[i] -= Low(take);
    }
    return borrow != 0;
}

// x += b, over one word more than b has. Returns whether it carried out of the top.
bool AddTo(uint32_t* x, WordSpan b)
{
    uint64_t carry = 0;
    for (size_t i = 0; i <= b.size(); ++i) {
        carry += uint64_t{x[i]} + (i < b.size() ? b[i] : 0);
        x[i] = Low(carry);
        carry >>= kWordBits;
    }
    return carry != 0;
}

struct Division {
    Wide quotient;
    Wide remainder;
};

// Long division. Both numbers are first scaled until the divisor's top bit is set: a quotient word estimated from the
// top words is then at most 2 too large (Knuth, TAOCP 4.3.1).
Division Divide(WordSpan a, WordSpan b)
{
    if (b.back() == 0)
        throw std::domain_error("CBigInt: division by zero");

    const int shift = std::countl_zero(b.back());
    const std::array scale = {uint32_t{1} << shift};
    const Wide scaled = Multiply(scale, b);
    const WordSpan divisor = scaled.Span().first(b.size());

    Division result{.quotient = {.length = a.size()}, .remainder = Multiply(scale, a)};
    auto& rest = result.remainder.words;
    for (size_t at = a.size() < b.size() ? 0 : a.size() - b.size() + 1; at-- > 0;) {
        const uint64_t top = Join(rest[at + b.size()], rest[at + b.size() - 1]);
        uint32_t digit = Low(std::min<uint64_t>(top / divisor.back(), UINT32_MAX));
        for (bool negative = SubtractMultiple(&rest[at], divisor, digit); negative; --digit)
            negative = !AddTo(&rest[at], divisor);
        result.quotient.words[at] = digit;
    }

    result.remainder.length = b.size();
    for (size_t i = 0; i < b.size(); ++i)
        rest[i] = Low(Join(rest[i + 1], rest[i]) >> shift);
    return result;
}

uint32_t DigitValue(char c)
{
    const size_t value = kDigits.find(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
    return value == std::string_view::npos ? 0 : Low(value);
}

} // namespace

CBigInt CBigInt::FromWords(WordSpan words)
{
    while (words.size() > 1 && words.back() == 0)
        words = words.first(words.size() - 1);
    if (words.size() > kMaxWords)
        throw std::overflow_error("CBigInt: the result does not fit");

    CBigInt value;
    value.m_dwLen = words.size();
    std::ranges::copy(words, value.m_dwWords.begin());
    return value;
}

void CBigInt::Mov(uint64_t value)
{
    m_dwWords = {Low(value), Low(value >> kWordBits)};
    m_dwLen = m_dwWords[1] != 0 ? 2 : 1;
}

size_t CBigInt::BitLength() const
{
    return (m_dwLen - 1) * kWordBits + std::bit_width(Words().back());
}

int CBigInt::Cmp(const CBigInt& b) const
{
    for (size_t i = std::max(m_dwLen, b.m_dwLen); i-- > 0;) {
        if (m_dwWords[i] != b.m_dwWords[i])
            return m_dwWords[i] < b.m_dwWords[i] ? -1 : 1;
    }
    return 0;
}

CBigInt CBigInt::Add(const CBigInt& b) const
{
    const size_t longer = std::max(m_dwLen, b.m_dwLen);
    Wide sum{.length = longer + 1};
    std::ranges::copy(Words(), sum.words.begin());
    AddTo(sum.words.data(), {b.m_dwWords.data(), longer});
    return FromWords(sum.Span());
}

CBigInt CBigInt::Sub(const CBigInt& b) const
{
    if (Cmp(b) <= 0)
        return {};
    Wide difference{.length = m_dwLen};
    std::ranges::copy(Words(), difference.words.begin());
    SubtractMultiple(difference.words.data(), {b.m_dwWords.data(), m_dwLen}, 1);
    return FromWords(difference.Span());
}

CBigInt CBigInt::Mul(const CBigInt& b) const
{
    return FromWords(Multiply(Words(), b.Words()).Span());
}

CBigInt CBigInt::Div(const CBigInt& b) const
{
    return FromWords(Divide(Words(), b.Words()).quotient.Span());
}

CBigInt CBigInt::Mod(const CBigInt& b) const
{
    return FromWords(Divide(Words(), b.Words()).remainder.Span());
}

uint32_t CBigInt::Mod(uint32_t v) const
{
    return Mod(CBigInt(v)).m_dwWords[0];
}

CBigInt CBigInt::MulMod(const CBigInt& b, const CBigInt& n) const
{
    return FromWords(Divide(Multiply(Words(), b.Words()).Span(), n.Words()).remainder.Span());
}

bool CBigInt::Get(std::string_view text, unsigned base)
{
    CBigInt value;
    try {
        for (char c : text)
            value = value.Mul(base).Add(DigitValue(c));
    } catch (const std::overflow_error&) {
        return false;
    }
    *this = value;
    return true;
}

void CBigInt::Put(std::string& text, unsigned base) const
{
    text.clear();
    if (base < 2 || base > kDigits.size())
        return;
    CBigInt rest = *this;
    do {
        text += kDigits[rest.Mod(base)];
        rest = rest.Div(base);
    } while (rest != CBigInt());
    std::ranges::reverse(text);
}

// Extended Euclid. The coefficients alternate in sign, so only their magnitudes are kept, and those only grow.
CBigInt CBigInt::Euc(const CBigInt& a) const
{
    CBigInt remainder = a;
    CBigInt nextRemainder = Mod(a);
    CBigInt coefficient;
    CBigInt nextCoefficient(1);
    bool negative = true;
    while (nextRemainder != CBigInt()) {
        coefficient = std::exchange(nextCoefficient, coefficient + nextCoefficient * remainder.Div(nextRemainder));
        remainder = std::exchange(nextRemainder, remainder.Mod(nextRemainder));
        negative = !negative;
    }
    return negative ? (a - coefficient).Mod(a) : coefficient;
}

CBigInt CBigInt::RsaTrans(const CBigInt& e, const CBigInt& n) const
{
    if (e == CBigInt(1))
        return *this;
    CBigInt power = CBigInt(1).Mod(n);
    for (size_t bit = e.BitLength(); bit-- > 0;) {
        power = power.MulMod(power, n);
        if (e.m_dwWords[bit / kWordBits] >> (bit % kWordBits) & 1)
            power = power.MulMod(*this, n);
    }
    return power;
}
