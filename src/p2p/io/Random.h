// Values that nobody may guess, from OpenSSL's generator.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Qiv::P2p {

void FillRandom(std::span<uint8_t> bytes);
uint64_t RandomNumber();

// Lower-case letters and digits.
std::string RandomText(size_t length);

} // namespace Qiv::P2p
