#include "sdk/crypto/CRsaPair.h"

namespace QivSdk {
namespace {

constexpr int kPrimeWords = 8;
constexpr size_t kModulusBits = 512;
constexpr uint32_t kPublicExponent = 65537;
constexpr unsigned kHex = 16;

} // namespace

CRsaPair::CRsaPair()
{
    CBigInt p;
    CBigInt q;
    CBigInt totient;
    do {
        p.GetPrime(kPrimeWords);
        q.GetPrime(kPrimeWords);
        m_modulus = p * q;
        totient = p.Sub(1) * q.Sub(1);
        // The exponent is prime, so it has an inverse unless it divides the totient.
    } while (p == q || m_modulus.BitLength() != kModulusBits || totient.Mod(kPublicExponent) == 0);
    m_privateExponent = CBigInt(kPublicExponent).Euc(totient);
}

std::string CRsaPair::Decrypt(std::string_view hex) const
{
    std::string plain;
    if (CBigInt cipher; cipher.Get(hex, kHex))
        cipher.RsaTrans(m_privateExponent, m_modulus).Put(plain, kHex);
    return plain;
}

} // namespace QivSdk
