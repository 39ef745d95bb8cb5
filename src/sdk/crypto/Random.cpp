#include "sdk/crypto/Random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace QivSdk {

void FillRandom(std::span<std::byte> bytes)
{
    // Going on with predictable bytes would be worse than failing the call.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no source of random bytes");
}

} // namespace QivSdk
