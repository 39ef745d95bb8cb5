#include "p2p/io/Random.h"

#include "base/CByteReader.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace Qiv::P2p {

void FillRandom(std::span<uint8_t> bytes)
{
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the random generator failed");
}

uint64_t RandomNumber()
{
    std::array<uint8_t, sizeof(uint64_t)> bytes{};
    FillRandom(bytes);
    return CByteReader(bytes).U64Be();
}

std::string RandomText(size_t length)
{
    constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text(length, ' ');
    for (char& character : text)
        character = kAlphabet[RandomNumber() % kAlphabet.size()];
    return text;
}

} // namespace Qiv::P2p
