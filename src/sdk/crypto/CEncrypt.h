#pragma once

#include "qiv/types.h"

#include <array>
#include <memory>

struct evp_pkey_st;

// The two keys of a camera's key exchange, in the forms that cameras speak: RSA-512 without padding, and AES-128-CBC
// with a zero IV that restarts at every call. Const operations may run in parallel; there is no lock for the others.
class CEncrypt {
public:
    static constexpr int kRsaSize = 64;
    static constexpr int kPublicKeySize = 74;
    static constexpr int kAesSize = 16; // Of a key, and of a block.

    // The results of the four operations that take a flag.
    static constexpr int kOk = 0;
    static constexpr int kBadArguments = -1;
    static constexpr int kNoKey = -2;
    static constexpr int kCipherFailed = -3;

    CEncrypt() = default;
    CEncrypt(const CEncrypt&) = delete;
    CEncrypt& operator=(const CEncrypt&) = delete;
    ~CEncrypt() { DeleteRootCert(); }

    // Makes a new RSA pair. 1 on success, else 0.
    int RsaCreateRootCert();
    // Takes ownership of a key made elsewhere. 0, or -1 for null.
    int SetRSAKey(evp_pkey_st* key);
    // Writes the kPublicKeySize bytes of the PKCS#1 DER public key, and their count. 0 or -1.
    int GetPubKeyFromRsa(char* buf, int* len) const;
    // Forgets both keys.
    void DeleteRootCert();

    // Keeps up to 16 bytes; a shorter key is used with zeros behind it. A length of 0 forgets the key.
    void SetAESKey(const char* key, int len);
    const char* GetAESKey() const { return m_szAesKey.data(); }
    int GetAESKeyLen() const { return m_iAesKeyLen; }
    // Writes `len` random letters and digits, without a terminator.
    static void CreateRandAESKey(char* buf, unsigned len);

    // Raw RSA, chunk by chunk: `out` needs `len` rounded up to kRsaSize. With the flag off, and after a failure, `out`
    // is a copy of the input.
    int RsaEncode(const char* in, int len, char* out, QIV_BOOL bIsEncode) const;
    int RsaDecode(const char* in, int len, char* out, QIV_BOOL bIsDecode) const;

    // `in` and `out` may be the same. A last, partial block is filled with zeros, so `out` needs whole blocks.
    int AESEncode(const char* in, int len, char* out, QIV_BOOL bIsEncode) const;
    // `in` and `out` may be the same. A last, partial block is copied as it is.
    int AESDecode(const char* in, int len, char* out, QIV_BOOL bIsDecode) const;

private:
    struct FreeKey {
        void operator()(evp_pkey_st* key) const;
    };

    std::unique_ptr<evp_pkey_st, FreeKey> m_pRsa;
    std::array<char, kAesSize + 1> m_szAesKey{};
    int m_iAesKeyLen = 0;
};
