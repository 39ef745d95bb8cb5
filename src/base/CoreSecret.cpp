#include "base/CoreSecret.h"

#include "base/Text.h"

#include <random>

namespace Qiv {

std::string NewCoreSecret()
{
    std::random_device entropy("/dev/urandom");
    std::string secret;
    for (int i = 0; i < 4; ++i)
        secret += Format("%08x", entropy());
    return secret;
}

bool IsSameSecret(std::string_view one, std::string_view other)
{
    if (one.size() != other.size() || one.empty())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < one.size(); ++i)
        difference |= static_cast<unsigned char>(one[i] ^ other[i]);
    return difference == 0;
}

} // namespace Qiv
