#pragma once

// AES-128 (FIPS 197) on independent blocks (ECB), as recorders speak it. `in` and `out` may be the same buffer.
// With a key that is not 16 bytes long, or a length that is not a multiple of 16, nothing is written.
class CAes {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeySize = 16;

    static void encrypt(const char* in, char* out, int len, const char* key, int keylen);
    static void decrypt(const char* in, char* out, int len, const char* key, int keylen);

    // One block.
    static void aes_encrypt(const unsigned char* in, unsigned char* out, const unsigned char* key, int keylen);
    static void aes_decrypt(const unsigned char* in, unsigned char* out, const unsigned char* key, int keylen);
};
