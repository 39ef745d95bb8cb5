#include "idlink/session/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace Qiv::IdLink {
namespace {

void Apply(EVP_CIPHER_CTX* cipher, std::span<uint8_t> blocks)
{
    int written = 0;
    EVP_CipherUpdate(cipher, blocks.data(), &written, blocks.data(), static_cast<int>(blocks.size()));
}

} // namespace

Secret SecretFromText(const char* text)
{
    Secret secret{};
    if (text)
        std::copy_n(text, strnlen(text, secret.size()), secret.begin());
    return secret;
}

bool SecretsEqual(const Secret& a, const Secret& b)
{
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Straight from the system: OpenSSL's generator takes milliseconds to start, and every start-up draws a number.
uint32_t RandomBelow(uint32_t bound)
{
    uint64_t value = 0;
    if (getentropy(&value, sizeof value) != 0)
        throw std::system_error(errno, std::generic_category(), "getentropy");
    return static_cast<uint32_t>(value % bound);
}

uint16_t GenShortRandomID()
{
    return static_cast<uint16_t>(1 + RandomBelow(0xFFFE));
}

Secret randString(std::string_view alphabet)
{
    Secret secret;
    for (uint8_t& character : secret)
        character = static_cast<uint8_t>(alphabet[RandomBelow(static_cast<uint32_t>(alphabet.size()))]);
    return secret;
}

CAesKey::CAesKey(const Secret& key) : m_encrypt(MakeCipher(key, true)), m_decrypt(MakeCipher(key, false)) {}

CAesKey::Cipher CAesKey::MakeCipher(const Secret& key, bool encrypts)
{
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || EVP_CipherInit_ex(cipher.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypts) != 1)
        throw std::bad_alloc();
    EVP_CIPHER_CTX_set_padding(cipher.get(), 0);
    return cipher;
}

void CAesKey::Encrypt(std::span<uint8_t> blocks) const
{
    Apply(m_encrypt.get(), blocks);
}

void CAesKey::Decrypt(std::span<uint8_t> blocks) const
{
    Apply(m_decrypt.get(), blocks);
}

} // namespace Qiv::IdLink
