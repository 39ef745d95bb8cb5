#pragma once

#include "idlink/Types.h"

#include <array>
#include <memory>
#include <string_view>

struct evp_cipher_ctx_st;

namespace Qiv::IdLink {

// A key, a challenge or a proof.
using Secret = std::array<uint8_t, 32>;

// The first 32 characters of `text`, filled up with zeros. Null counts as empty.
Secret SecretFromText(const char* text);
// Compares in constant time.
bool SecretsEqual(const Secret& a, const Secret& b);

// A number below `bound`, from the system's secure generator.
uint32_t RandomBelow(uint32_t bound);
// 1 to 65534.
uint16_t GenShortRandomID();
Secret randString(std::string_view alphabet);

// AES-256 on whole 16-byte blocks, in place and without chaining.
class CAesKey {
public:
    // Throws std::bad_alloc when the cipher cannot be set up.
    explicit CAesKey(const Secret& key);

    void Encrypt(std::span<uint8_t> blocks) const;
    void Decrypt(std::span<uint8_t> blocks) const;

private:
    using Cipher = std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)>;

    static Cipher MakeCipher(const Secret& key, bool encrypts);

    Cipher m_encrypt;
    Cipher m_decrypt;
};

} // namespace Qiv::IdLink
