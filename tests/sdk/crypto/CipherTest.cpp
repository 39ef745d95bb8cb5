#include "sdk/crypto/CAes.h"
#include "sdk/crypto/CEncrypt.h"
#include "support/CChildProcess.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

namespace {

using namespace Qiv::Test;

const std::string kKey = "0123456789abcdef";
const std::string kKeyHex = "30313233343536373839616263646566";

std::string Noise(size_t size, uint32_t seed = 1)
{
    return std::string(Qiv::AsText(RandomBytes(size, seed)));
}

std::string OpenSslCbc(const std::string& keyHex, const std::string& plain)
{
    return RunCommand({"openssl", "enc", "-aes-128-cbc", "-nopad", "-K", keyHex, "-iv", std::string(32, '0')}, plain);
}

class RsaTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_keys.RsaCreateRootCert(), 1);
        char der[CEncrypt::kPublicKeySize];
        int size = 0;
        ASSERT_EQ(m_keys.GetPubKeyFromRsa(der, &size), 0);
        ASSERT_EQ(size, 74);
        RunCommand({"openssl", "rsa", "-RSAPublicKey_in", "-inform", "DER", "-pubout", "-out", m_pem}, {der, 74});
    }

    std::string OpenSslEncrypt(const std::string& block)
    {
        return RunCommand(
            {"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", m_pem, "-pkeyopt", "rsa_padding_mode:none"}, block);
    }

    CTempDir m_folder;
    std::string m_pem = m_folder / "public.pem";
    CEncrypt m_keys;
};

TEST_F(RsaTest, AgreesWithOpenSsl)
{
    const std::string text = RunCommand({"openssl", "rsa", "-pubin", "-in", m_pem, "-text", "-noout"});
    EXPECT_NE(text.find("512 bit"), std::string::npos);
    EXPECT_NE(text.find("Exponent: 65537"), std::string::npos);

    // The second block begins with zeros, which must come back, and ends with the zeros that fill a short chunk.
    const std::string first = kKey + Noise(48);
    const std::string second = std::string(3, '\0') + Noise(20, 2) + std::string(41, '\0');
    const std::string cipher = OpenSslEncrypt(first) + OpenSslEncrypt(second);

    std::string data = first + second.substr(0, 23) + std::string(41, 'x');
    EXPECT_EQ(m_keys.RsaEncode(data.data(), 64 + 23, data.data(), QIV_TRUE), 0);
    EXPECT_EQ(data, cipher);
    EXPECT_EQ(m_keys.RsaDecode(data.data(), 128, data.data(), QIV_TRUE), 0);
    EXPECT_EQ(data, first + second);
}

TEST_F(RsaTest, PassesTheInputOnWhenItCannotOrNeedNotDecrypt)
{
    // The second chunk is above any modulus.
    const std::string input = OpenSslEncrypt(kKey + Noise(48)) + std::string(64, '\xFF');
    std::string data = input;
    EXPECT_EQ(m_keys.RsaDecode(data.data(), 128, data.data(), QIV_TRUE), -3);
    EXPECT_EQ(data, input);

    std::string out(128, 'x');
    EXPECT_EQ(m_keys.RsaDecode(input.data(), 128, out.data(), QIV_FALSE), 0);
    EXPECT_EQ(out, input);
    EXPECT_EQ(m_keys.RsaDecode(input.data(), 0, out.data(), QIV_TRUE), -1);
    EXPECT_EQ(out[0], '\0');

    const CEncrypt keyless;
    int size = 0;
    EXPECT_EQ(keyless.RsaDecode(input.data(), 64, out.data(), QIV_TRUE), -3);
    EXPECT_EQ(keyless.GetPubKeyFromRsa(out.data(), &size), -1);
}

TEST(Rsa, FailsWithoutAKeyAndAdoptsOneMadeElsewhere)
{
    CEncrypt keys;
    const std::string plain = kKey + Noise(48);
    std::string data = plain;
    char der[CEncrypt::kPublicKeySize];
    int size = 0;
    EXPECT_EQ(keys.SetRSAKey(nullptr), -1);
    EXPECT_EQ(keys.GetPubKeyFromRsa(der, &size), -1);
    EXPECT_EQ(keys.RsaEncode(data.data(), 64, data.data(), QIV_TRUE), -3);

    ASSERT_EQ(keys.SetRSAKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{512})), 0);
    EXPECT_EQ(keys.GetPubKeyFromRsa(nullptr, &size), -1);
    EXPECT_EQ(keys.RsaEncode(data.data(), 64, data.data(), QIV_TRUE), 0);
    EXPECT_NE(data, plain);
    EXPECT_EQ(keys.RsaDecode(data.data(), 64, data.data(), QIV_TRUE), 0);
    EXPECT_EQ(data, plain);
}

TEST(SessionKey, AgreesWithOpenSslAndRestartsAtEveryCall)
{
    CEncrypt longKey;
    CEncrypt shortKey;
    longKey.SetAESKey((kKey + "tail").c_str(), 20);
    shortKey.SetAESKey("01234", 5);
    EXPECT_EQ(longKey.GetAESKey(), kKey);
    EXPECT_EQ(longKey.GetAESKeyLen(), 16);

    const std::string plain = Noise(4096);
    const std::pair<const CEncrypt&, std::string> cases[] = {
        {longKey, kKeyHex}, {shortKey, "3031323334" + std::string(22, '0')}, {longKey, kKeyHex}};
    for (const auto& [keys, hex] : cases) {
        std::string data = plain;
        EXPECT_EQ(keys.AESEncode(data.data(), 4096, data.data(), QIV_TRUE), 0);
        EXPECT_EQ(data, OpenSslCbc(hex, plain));
        EXPECT_EQ(keys.AESDecode(data.data(), 4096, data.data(), QIV_TRUE), 0);
        EXPECT_EQ(data, plain);
    }
}

TEST(SessionKey, PadsAPartialBlockOnlyWhenEncrypting)
{
    CEncrypt keys;
    keys.SetAESKey(kKey.data(), 16);
    const std::string plain = Noise(20);
    std::string cipher(32, 'x');
    EXPECT_EQ(keys.AESEncode(plain.data(), 20, cipher.data(), QIV_TRUE), 0);
    EXPECT_EQ(cipher, OpenSslCbc(kKeyHex, plain + std::string(12, '\0')));

    std::string out(32, 'x');
    EXPECT_EQ(keys.AESDecode(cipher.data(), 20, out.data(), QIV_TRUE), 0);
    EXPECT_EQ(out, plain.substr(0, 16) + cipher.substr(16, 4) + std::string(12, 'x'));
}

TEST(SessionKey, TouchesNothingWithoutAKeyOrWithTheFlagOff)
{
    CEncrypt keys;
    std::string data = kKey;
    EXPECT_EQ(keys.AESEncode(data.data(), 16, data.data(), QIV_TRUE), -2);
    keys.SetAESKey(kKey.data(), 16);
    EXPECT_EQ(keys.AESEncode(data.data(), 16, data.data(), QIV_FALSE), -1);
    EXPECT_EQ(keys.AESDecode(data.data(), 16, data.data(), QIV_FALSE), -1);
    keys.SetAESKey(nullptr, 0);
    EXPECT_EQ(keys.AESDecode(data.data(), 16, data.data(), QIV_TRUE), -2);
    EXPECT_EQ(data, kKey);
}

TEST(SessionKey, RandomKeysUseTheirWholeAlphabetAndNoMore)
{
    std::string key(8000, '#');
    CEncrypt::CreateRandAESKey(key.data(), 7999);
    const std::set<char> seen(key.begin(), key.end() - 1);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "012345678ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(key.back(), '#');
}

TEST(BlockCipher, GivesTheExampleOfFips197)
{
    using Block = std::array<unsigned char, 16>;
    const Block key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Block plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Block cipher = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                          0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    Block out{};
    CAes::aes_encrypt(plain.data(), out.data(), key.data(), 16);
    EXPECT_EQ(out, cipher);
    CAes::aes_decrypt(cipher.data(), out.data(), key.data(), 16);
    EXPECT_EQ(out, plain);
}

TEST(BlockCipher, AgreesWithOpenSslInPlaceAndRefusesOtherSizes)
{
    const std::string plain = Noise(8192);
    std::string data = plain;
    CAes::encrypt(data.data(), data.data(), 20, kKey.data(), 16);
    CAes::encrypt(data.data(), data.data(), 32, plain.data(), 24);
    EXPECT_EQ(data, plain);

    CAes::encrypt(data.data(), data.data(), 8192, kKey.data(), 16);
    EXPECT_EQ(data, RunCommand({"openssl", "enc", "-aes-128-ecb", "-nopad", "-K", kKeyHex}, plain));
    CAes::decrypt(data.data(), data.data(), 8192, kKey.data(), 16);
    EXPECT_EQ(data, plain);
}

} // namespace
