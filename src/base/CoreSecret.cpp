#include "base/CoreSecret.h"

#include <array>
#include <random>

namespace Qiv {

std::string NewCoreSecret()
{
    std::random_device entropy("/dev/urandom");
    std::string secret;
    for (int i = 0; i < 4; ++i) {
        constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
        for (unsigned word = entropy(), digit = 0; digit < 8; ++digit, word >>= 4)
            secret += kDigits[word & 0xf];
    }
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
