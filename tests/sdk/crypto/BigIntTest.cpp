#include "sdk/crypto/CBigInt.h"
#include "sdk/crypto/CRsaPair.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>

void PrintTo(const CBigInt& value, std::ostream* out)
{
    std::string text;
    value.Put(text, 16);
    *out << text;
}

namespace {

// OpenSSL's number, the judge.
class CJudge {
public:
    CJudge() = default;
    explicit CJudge(const CBigInt& value)
    {
        BN_lebin2bn(reinterpret_cast<const unsigned char*>(value.GetValue()), CBigInt::kMaxWords * 4, *this);
    }

    operator BIGNUM*() const { return m_number.get(); }

    // Without the zero that OpenSSL puts in front to make whole bytes.
    std::string Hex() const
    {
        char* raw = BN_bn2hex(*this);
        const std::string text = raw;
        OPENSSL_free(raw);
        return text.size() > 1 && text[0] == '0' ? text.substr(1) : text;
    }

private:
    std::unique_ptr<BIGNUM, decltype(&BN_free)> m_number{BN_new(), BN_free};
};

CBigInt Number(std::string_view text, unsigned base = 16)
{
    CBigInt value;
    EXPECT_TRUE(value.Get(text, base));
    return value;
}

std::string Hex(const CBigInt& value)
{
    return testing::PrintToString(value);
}

class BigIntTest : public testing::Test {
protected:
    // Random words, all ones, or a mix of the words at which carries and quotient estimates go wrong.
    CBigInt Draw(size_t maxWords)
    {
        static constexpr uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        const auto style = m_random() % 4;
        CBigInt value;
        for (size_t words = 1 + m_random() % maxWords; words > 0; --words) {
            const auto word = style == 0 ? 0xFFFFFFFF : style == 1 ? m_random() : kEdges[m_random() % 6];
            value = (value * CBigInt(1ULL << 32)).Add(static_cast<uint32_t>(word));
        }
        return value;
    }

    std::mt19937 m_random{7};
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> m_owner{BN_CTX_new(), BN_CTX_free};
    BN_CTX* m_context = m_owner.get();
};

TEST_F(BigIntTest, ArithmeticAgreesWithOpenSsl)
{
    for (int i = 0; i < 2000; ++i) {
        const CBigInt a = Draw(i % 2 ? 17 : 34);
        const CBigInt b = Draw(17);
        const CJudge x(a), y(b), result, rest;
        SCOPED_TRACE(x.Hex() + " and " + y.Hex());
        const auto same = [](const CBigInt& ours, const CJudge& theirs) { return ours == Number(theirs.Hex()); };

        ASSERT_EQ(Hex(a), x.Hex());
        ASSERT_EQ(a.Cmp(b), BN_cmp(x, y));
        ASSERT_TRUE(BN_add(result, x, y) && same(a + b, result));
        ASSERT_TRUE(BN_sub(result, x, y) && (BN_is_negative(result) ? a - b == CBigInt() : same(a - b, result)));
        if (i % 2) {
            ASSERT_TRUE(BN_mul(result, x, y, m_context) && same(a * b, result));
        }
        if (!BN_is_zero(y)) {
            ASSERT_TRUE(BN_div(result, rest, x, y, m_context) && same(a.Div(b), result) && same(a.Mod(b), rest));
        }
        const uint32_t word = b.GetValue()[0] | 1;
        ASSERT_EQ(a.Mod(word), BN_mod_word(x, word));
    }
}

TEST_F(BigIntTest, PowersAndInversesAgreeWithOpenSsl)
{
    int inverses = 0;
    for (int i = 0; i < 300; ++i) {
        const CBigInt a = Draw(35);
        const CBigInt e = Draw(3).Add(2);
        const CBigInt n = Draw(34).Add(2);
        const CJudge result;
        ASSERT_TRUE(BN_mod_exp(result, CJudge(a), CJudge(e), CJudge(n), m_context));
        ASSERT_EQ(Hex(a.RsaTrans(e, n)), result.Hex());
        if (BN_mod_inverse(result, CJudge(a), CJudge(n), m_context)) {
            ASSERT_EQ(Hex(a.Euc(n)), result.Hex());
            ++inverses;
        }
    }
    EXPECT_GT(inverses, 50);

    EXPECT_EQ(CBigInt(9).RsaTrans(CBigInt(0), CBigInt(7)), CBigInt(1));
    EXPECT_EQ(CBigInt(9).RsaTrans(CBigInt(0), CBigInt(1)), CBigInt(0));
    EXPECT_EQ(CBigInt(9).RsaTrans(CBigInt(1), CBigInt(7)), CBigInt(9));
}

TEST_F(BigIntTest, ReadsLooseTextAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ(Number("00fF"), CBigInt(255));
    EXPECT_EQ(Number("1g"), CBigInt(16));
    std::string text;
    Number("18446744073709551616", 10).Put(text, 2);
    EXPECT_EQ(text, "1" + std::string(64, '0'));

    CBigInt largest = Number(std::string(280, 'F'));
    EXPECT_FALSE(largest.Get("1" + std::string(280, '0'), 16));
    EXPECT_EQ(largest.BitLength(), 1120U);
    EXPECT_THROW(largest.Add(1), std::overflow_error);
    EXPECT_THROW(largest * largest, std::overflow_error);
    EXPECT_THROW(largest.Div(0), std::domain_error);
}

TEST_F(BigIntTest, FindsPrimesAndSeesThroughComposites)
{
    for (const int words : {1, 2, 8, 8}) {
        CBigInt prime;
        prime.GetPrime(words);
        EXPECT_EQ(BN_check_prime(CJudge(prime), m_context, nullptr), 1) << Hex(prime);
        EXPECT_EQ((prime.BitLength() + 31) / 32, static_cast<size_t>(words));
        EXPECT_EQ(prime.Mod(4), 3U);
    }
    EXPECT_EQ(CBigInt(4003).Rab(), 1);
    EXPECT_EQ(CBigInt(65537).Rab(), 1);
    for (const uint64_t refused : {0ULL, 1ULL, 7ULL, 4001ULL, 8192ULL, 2147483647ULL * 4294967291ULL})
        EXPECT_EQ(CBigInt(refused).Rab(), 0) << refused;
}

TEST_F(BigIntTest, EveryPairHasAFullModulusAndDecryptsWhatOpenSslEncrypts)
{
    for (int i = 0; i < 6; ++i) {
        const QivSdk::CRsaPair pair;
        const CJudge modulus(pair.Modulus());
        ASSERT_EQ(BN_num_bits(modulus), 512);

        const CJudge plain(i == 0 ? pair.Modulus().Sub(2) : Draw(15));
        const CJudge cipher;
        ASSERT_TRUE(BN_mod_exp(cipher, plain, CJudge(CBigInt(65537)), modulus, m_context));
        EXPECT_EQ(pair.Decrypt(std::string(128, '0') + cipher.Hex()), plain.Hex());
        EXPECT_EQ(pair.Decrypt(std::string(281, 'F')), "");
    }
}

} // namespace
