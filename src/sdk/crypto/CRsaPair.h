#pragma once

#include "sdk/crypto/CBigInt.h"

#include <string>
#include <string_view>

namespace QivSdk {

// A fresh 512-bit RSA pair with exponent 65537, in the forms that recorders speak: words and hexadecimal text.
class CRsaPair {
public:
    CRsaPair();

    const CBigInt& Modulus() const { return m_modulus; }

    // Upper-case text without leading zeros; empty when the number is too large for a CBigInt.
    std::string Decrypt(std::string_view hex) const;

private:
    CBigInt m_modulus;
    CBigInt m_privateExponent;
};

} // namespace QivSdk
