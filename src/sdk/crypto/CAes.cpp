#include "sdk/crypto/CAes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr size_t kRounds = 10;

using Box = std::array<uint8_t, 256>;
using Table = std::array<uint32_t, 256>;
using State = std::array<uint32_t, 4>; // Four big-endian columns.
using Schedule = std::array<State, kRounds + 1>;

// Multiplication in GF(2^8), modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1)
            product ^= a;
        a = static_cast<uint8_t>((a << 1) ^ (a & 0x80 ? 0x1B : 0));
    }
    return product;
}

// The field's inverse, then the affine map. The powers of 3 visit every non-zero element, those of 0xF6 its inverse.
constexpr Box MakeSBox()
{
    constexpr uint8_t kAffineConstant = 0x63;
    Box box{kAffineConstant};
    uint8_t x = 1;
    uint8_t inverse = 1;
    do {
        box[x] = kAffineConstant;
        for (int turn = 0; turn <= 4; ++turn)
            box[x] ^= std::rotl(inverse, turn);
        x = Multiply(x, 3);
        inverse = Multiply(inverse, 0xF6);
    } while (x != 1);
    return box;
}

constexpr Box Invert(const Box& box)
{
    Box inverse{};
    for (size_t x = 0; x < box.size(); ++x)
        inverse[box[x]] = static_cast<uint8_t>(x);
    return inverse;
}

// Substitution and one column of the mixing matrix in one look-up. The other columns are rotations of it.
constexpr Table MakeTable(const Box& box, std::array<uint8_t, 4> column)
{
    Table table{};
    for (size_t x = 0; x < table.size(); ++x) {
        for (uint8_t factor : column)
            table[x] = table[x] << 8 | Multiply(box[x], factor);
    }
    return table;
}

constexpr Box kSBox = MakeSBox();
constexpr Box Td4s = Invert(kSBox);
constexpr Table Te0 = MakeTable(kSBox, {2, 1, 1, 3});
constexpr Table Td0 = MakeTable(Td4s, {14, 9, 13, 11});
constexpr std::array<uint8_t, kRounds> rcons = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// The four words from which a new column takes its rows 0 to 3.
using Sources = std::array<uint32_t, 4>;

uint8_t Row(uint32_t column, int row)
{
    return static_cast<uint8_t>(column >> (24 - 8 * row));
}

uint32_t Substitute(const Box& box, const Sources& from)
{
    uint32_t column = 0;
    for (int row = 0; row < 4; ++row)
        column = column << 8 | box[Row(from[row], row)];
    return column;
}

uint32_t SubstituteAndMix(const Table& table, const Sources& from)
{
    uint32_t column = 0;
    for (int row = 0; row < 4; ++row)
        column ^= std::rotr(table[Row(from[row], row)], 8 * row);
    return column;
}

Sources Alone(uint32_t word)
{
    return {word, word, word, word};
}

State Load(const unsigned char* bytes)
{
    State state{};
    for (int i = 0; i < CAes::kBlockSize; ++i)
        state[i / 4] = state[i / 4] << 8 | bytes[i];
    return state;
}

struct Encryption {
    static constexpr const Table& kTable = Te0;
    static constexpr const Box& kBox = kSBox;
    static constexpr size_t kRowShift = 1;

    static Schedule Expand(const unsigned char* key)
    {
        Schedule keys{Load(key)};
        for (size_t round = 1; round <= kRounds; ++round) {
            uint32_t word = Substitute(kSBox, Alone(std::rotl(keys[round - 1][3], 8)));
            word ^= uint32_t{rcons[round - 1]} << 24;
            for (size_t i = 0; i < 4; ++i)
                keys[round][i] = word ^= keys[round - 1][i];
        }
        return keys;
    }
};

// The "equivalent inverse cipher": the same rounds with other tables and an adapted key schedule.
struct Decryption {
    static constexpr const Table& kTable = Td0;
    static constexpr const Box& kBox = Td4s;
    static constexpr size_t kRowShift = 3;

    static Schedule Expand(const unsigned char* key)
    {
        Schedule keys = Encryption::Expand(key);
        std::ranges::reverse(keys);
        for (size_t round = 1; round < kRounds; ++round) {
            for (uint32_t& word : keys[round])
                word = SubstituteAndMix(Td0, Alone(Substitute(kSBox, Alone(word))));
        }
        return keys;
    }
};

template <class Cipher>
void TransformBlock(const Schedule& keys, const unsigned char* in, unsigned char* out)
{
    State state = Load(in);
    for (size_t i = 0; i < 4; ++i)
        state[i] ^= keys[0][i];

    for (size_t round = 1; round <= kRounds; ++round) {
        State next = keys[round];
        for (size_t i = 0; i < 4; ++i) {
            constexpr size_t kShift = Cipher::kRowShift;
            const Sources from = {state[i], state[(i + kShift) % 4], state[(i + 2 * kShift) % 4],
                                  state[(i + 3 * kShift) % 4]};
            next[i] ^= round < kRounds ? SubstituteAndMix(Cipher::kTable, from) : Substitute(Cipher::kBox, from);
        }
        state = next;
    }

    for (int i = 0; i < CAes::kBlockSize; ++i)
        out[i] = Row(state[i / 4], i % 4);
}

template <class Cipher>
void Transform(const void* in, void* out, int len, const void* key, int keylen)
{
    if (!in || !out || !key || keylen != CAes::kKeySize || len % CAes::kBlockSize != 0)
        return;
    const Schedule keys = Cipher::Expand(static_cast<const unsigned char*>(key));
    for (int at = 0; at < len; at += CAes::kBlockSize)
        TransformBlock<Cipher>(keys, static_cast<const unsigned char*>(in) + at, static_cast<unsigned char*>(out) + at);
}

} // namespace

void CAes::encrypt(const char* in, char* out, int len, const char* key, int keylen)
{
    Transform<Encryption>(in, out, len, key, keylen);
}

void CAes::decrypt(const char* in, char* out, int len, const char* key, int keylen)
{
    Transform<Decryption>(in, out, len, key, keylen);
}

void CAes::aes_encrypt(const unsigned char* in, unsigned char* out, const unsigned char* key, int keylen)
{
    Transform<Encryption>(in, out, kBlockSize, key, keylen);
}

void CAes::aes_decrypt(const unsigned char* in, unsigned char* out, const unsigned char* key, int keylen)
{
    Transform<Decryption>(in, out, kBlockSize, key, keylen);
}
