#include "base/CoreSecret.h"

#include "base/Text.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace Qiv {

// From the kernel's pool without a descriptor: a manager that is out of them must still start cores.
std::string NewCoreSecret()
{
    uint32_t words[4];
    for (size_t got = 0; got < sizeof words;) {
        const ssize_t read = ::getrandom(reinterpret_cast<char*>(words) + got, sizeof words - got, 0);
        if (read < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "getrandom");
        got += read > 0 ? static_cast<size_t>(read) : 0;
    }
    std::string secret;
    for (const uint32_t word : words)
        secret += Format("%08x", word);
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
