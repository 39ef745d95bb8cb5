// How a core proves to the manager that the manager started it: the manager hands each core a secret of its own in
// the environment, and the core sends it back in a header of its notices. A browser cannot send such a header to
// another site without asking first, and nobody answers that question here.
#pragma once

#include <string>
#include <string_view>

namespace Qiv {

constexpr const char* kCoreSecretVariable = "QIV_CORE_SECRET";
constexpr std::string_view kCoreSecretHeader = "Qiv-Core-Secret";

// 128 random bits, as hexadecimal digits.
std::string NewCoreSecret();

// Compares in a time that does not depend on where the two differ.
bool IsSameSecret(std::string_view one, std::string_view other);

} // namespace Qiv
