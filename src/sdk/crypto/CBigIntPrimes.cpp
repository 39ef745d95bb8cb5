// The prime test and the prime search of CBigInt.

#include "sdk/crypto/CBigInt.h"
#include "sdk/crypto/Random.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kRounds = 5;

// The smallest odd primes, 3 to 4001.
constexpr auto PrimeTable = [] {
    // Trial division by the primes found so far, up to the root of n: 25 is tested against 3, then
    // 5, and dropped. 2 is left out, as Rab tests evenness itself.
    std::array<uint32_t, 550> primes{};
    size_t count = 0;
    for (uint32_t n = 3; count < primes.size(); n += 2) {
        bool prime = true;
        for (size_t i = 0; prime && i < count && primes[i] * primes[i] <= n; ++i)
            prime = n % primes[i] != 0;
        if (prime)
            primes[count++] = n;
    }
    return primes;
}();
static_assert(PrimeTable.back() == 4001);

// One round of Miller-Rabin on an odd n, with a random base from 2 to n - 2.
bool PassesRound(const CBigInt& n)
{
    const CBigInt minusOne = n.Sub(1);
    // The remainder lies in 0 to n - 4, so adding 2 gives the range above. Rab's sieve runs first,
    // so n - 3 is not zero here.
    const CBigInt base = CBigInt(QivSdk::Random<uint64_t>()).Mod(n.Sub(3)).Add(2);
    CBigInt exponent = minusOne;
    CBigInt power;
    // Walks the exponent from (n - 1) / 2 down to its odd part. A power other than 1 or n - 1
    // fails the round, since none of its roots can be either.
    while (exponent.Mod(2) == 0) {
        exponent = exponent.Div(2);
        power = base.RsaTrans(exponent, n);
        if (power == minusOne)
            return true;
    }
    return power == CBigInt(1);
}

} // namespace

int CBigInt::Rab() const
{
    if (Mod(2) == 0 || *this == CBigInt(1))
        return 0;
    if (std::ranges::any_of(PrimeTable, [this](uint32_t prime) { return Mod(prime) == 0; }))
        return 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!PassesRound(*this))
            return 0;
    }
    return 1;
}

void CBigInt::GetPrime(int words)
{
    if (words < 1 || static_cast<size_t>(words) > kMaxWords)
        throw std::overflow_error("CBigInt: no prime of that length fits");

    CBigInt candidate;
    do {
        auto drawn = QivSdk::Random<decltype(m_dwWords)>();
        // An odd number with remainder 3 makes n - 1 twice an odd number, so PassesRound computes
        // a single power.
        drawn[0] |= 3;
        // A zero top word shortens the number, and the loop draws again.
        candidate = FromWords({drawn.data(), static_cast<size_t>(words)});
    } while (candidate.m_dwLen != static_cast<size_t>(words) || !candidate.Rab());
    *this = candidate;
}
