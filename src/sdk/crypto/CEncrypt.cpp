/*
 * Holds an RSA key and an AES key and runs raw RSA and AES-128-CBC on caller buffers through
 * OpenSSL. The RSA calls go through FlaggedRsa, which checks the arguments and falls back to
 * copying the input, then ChunkedRsa, which splits the data, and RawRsa, which handles one chunk.
 * The AES calls check their own arguments and key, then use Cbc on a cipher context that belongs
 * to the thread and is rekeyed for each call. A key has to be made or set before the matching
 * operation can succeed. Failures in OpenSSL are logged and its error queue is emptied.
 */
#include "sdk/crypto/CEncrypt.h"

#include "base/CQivLog.h"
#include "sdk/crypto/Random.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

// Has to be a size_t: EVP_PKEY_Q_keygen reads the RSA length as one from its variable arguments,
// where no conversion takes place.
constexpr size_t kRsaBits = size_t{CEncrypt::kRsaSize} * 8;

using Bytes = std::span<const unsigned char>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The values are passed to EVP_CipherInit_ex2 as they are, where 1 encrypts and 0 decrypts.
enum class Direction { Decrypt = 0, Encrypt = 1 };

Bytes AsBytes(const char* data, int len)
{
    return {reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(len)};
}

// Logs `prefix` and the function that raised OpenSSL's last error, and empties the thread's error queue.
void LogOpenSslError(const char* prefix)
{
    const char* function = nullptr;
    ERR_peek_last_error_func(&function);
    // Logged before the queue is cleared, because the name belongs to the queue's entry.
    QIV_LOG_ERROR("%s%s", prefix, function && *function ? function : "(unknown)");
    ERR_clear_error();
}

// One chunk of raw RSA, always giving a chunk of the key's size.
bool RawRsa(EVP_PKEY* key, Direction direction, Bytes in, std::span<unsigned char> out)
{
    const bool encrypt = direction == Direction::Encrypt;
    const KeyContext context(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr, EVP_PKEY_CTX_free);
    size_t size = out.size();
    // The order is fixed: the init call comes before the padding mode, and that before the
    // operation. Failures may be zero or negative, hence the tests for more than 0. Without
    // padding, a chunk whose number is not below the modulus fails.
    return context && (encrypt ? EVP_PKEY_encrypt_init : EVP_PKEY_decrypt_init)(context.get()) > 0 &&
           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) > 0 &&
           (encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt)(context.get(), out.data(), &size, in.data(), in.size()) > 0;
}

// Writes `out` only when every chunk succeeded. A short last chunk is filled with zeros for encryption, and read as a
// smaller number for decryption.
bool ChunkedRsa(EVP_PKEY* key, Direction direction, Bytes in, char* out)
{
    // The chunk size follows the key. Without a key the loop still runs, so that RawRsa fails and
    // the error is reported in the usual way.
    const size_t size = key ? static_cast<size_t>(std::max(EVP_PKEY_get_size(key), 1)) : CEncrypt::kRsaSize;
    std::vector<unsigned char> source(in.begin(), in.end());
    // Rounds up to whole chunks: 100 bytes with a 64-byte key give 128. When decrypting, the
    // source stays at 100 bytes, so its second chunk has 36.
    std::vector<unsigned char> result((in.size() + size - 1) / size * size);
    if (direction == Direction::Encrypt)
        source.resize(result.size());

    for (size_t at = 0; at < source.size(); at += size) {
        const Bytes chunk = Bytes(source).subspan(at, std::min(size, source.size() - at));
        if (!RawRsa(key, direction, chunk, std::span(result).subspan(at, size))) {
            LogOpenSslError(direction == Direction::Encrypt ? "EncSessionKeyByRsaPubKey() fail " : "");
            return false;
        }
    }
    // Nothing reaches `out` earlier, since FlaggedRsa copies `in` after a failure and the two may
    // be the same buffer.
    std::memcpy(out, result.data(), result.size());
    return true;
}

// The cipher runs several times for every video frame, so each thread sets its context up once and only rekeys it.
EVP_CIPHER_CTX* StartCbc(const char* key, Direction direction)
{
    static constexpr std::array<unsigned char, CEncrypt::kAesSize> kZeroIv{};
    thread_local const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return nullptr;
    // Null keeps the cipher from the thread's first call, while the key, the IV and the direction
    // are set anew. Passing the IV each time is what restarts the chain.
    const EVP_CIPHER* cipher = EVP_CIPHER_CTX_get0_cipher(context.get()) ? nullptr : EVP_aes_128_cbc();
    // With padding off, an update writes each whole block at once, so no final call is needed.
    // Callers must therefore pass multiples of the block size.
    const bool started = EVP_CipherInit_ex2(context.get(), cipher, reinterpret_cast<const unsigned char*>(key),
                                            kZeroIv.data(), static_cast<int>(direction), nullptr) == 1 &&
                         EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1;
    return started ? context.get() : nullptr;
}

bool Cbc(const char* key, Direction direction, Bytes in, char* out)
{
    // 20 bytes split into one block of 16 and a tail of 4. Encryption writes 32 bytes, decryption
    // 20.
    const Bytes blocks = in.first(in.size() - in.size() % CEncrypt::kAesSize);
    const Bytes tail = in.subspan(blocks.size());
    EVP_CIPHER_CTX* context = StartCbc(key, direction);
    const auto run = [context](Bytes from, char* to) {
        int written = 0;
        return EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(to), &written, from.data(),
                                static_cast<int>(from.size())) == 1;
    };

    bool done = context && run(blocks, out);
    if (done && !tail.empty()) {
        std::array<unsigned char, CEncrypt::kAesSize> last{};
        // The tail goes through a buffer of its own, which supplies the zeros and keeps the copy
        // valid when `in` and `out` are the same. The second run continues the chain of the first.
        std::ranges::copy(tail, last.begin());
        if (direction == Direction::Encrypt)
            done = run(last, out + blocks.size());
        else
            std::memcpy(out + blocks.size(), last.data(), tail.size());
    }
    if (!done)
        LogOpenSslError("");
    return done;
}

// What RsaEncode and RsaDecode share. `name` and `flagOff` are their own words for the log.
int FlaggedRsa(EVP_PKEY* key, Direction direction, const char* in, int len, char* out, QIV_BOOL on, const char* name,
               const char* flagOff)
{
    // Comes first, because a negative length would turn into a huge size_t further down.
    if (len <= 0 || !in || !out) {
        if (out)
            *out = '\0';
        QIV_LOG_WARNING("%s source data is null", name);
        return CEncrypt::kBadArguments;
    }
    if (!on)
        QIV_LOG_WARNING("%s %s", name, flagOff);
    else if (ChunkedRsa(key, direction, AsBytes(in, len), out))
        return CEncrypt::kOk;
    // Reached with the flag off, which counts as success, and after a failed cipher. Copies
    // exactly `len` bytes, not whole chunks, and allows the buffers to overlap.
    std::memmove(out, in, static_cast<size_t>(len));
    return on ? CEncrypt::kCipherFailed : CEncrypt::kOk;
}

} // namespace

void CEncrypt::FreeKey::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

int CEncrypt::RsaCreateRootCert()
{
    // The previous key is released even when generation fails, which leaves the object without
    // one.
    m_pRsa.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", kRsaBits)); // The exponent is 65537.
    if (!m_pRsa)
        LogOpenSslError("RSA_generate_key() fail ");
    return m_pRsa ? 1 : 0;
}

int CEncrypt::SetRSAKey(EVP_PKEY* key)
{
    // A null leaves the present key in place.
    if (!key)
        return -1;
    m_pRsa.reset(key);
    return 0;
}

int CEncrypt::GetPubKeyFromRsa(char* buf, int* len) const
{
    if (!buf || !len) {
        LogOpenSslError("GetPubKeyFromRsa() param err ");
        return -1;
    }
    auto* cursor = reinterpret_cast<unsigned char*>(buf);
    // The first call only measures, so a key whose encoding exceeds kPublicKeySize is refused
    // before anything is written. For 512 bits and exponent 65537 the size is 2 + 67 + 5 = 74. The
    // second call moves `cursor`, not `buf`.
    const int size = m_pRsa ? i2d_PublicKey(m_pRsa.get(), nullptr) : -1;
    if (size <= 0 || size > kPublicKeySize || i2d_PublicKey(m_pRsa.get(), &cursor) != size) {
        LogOpenSslError("i2d_RSAPublicKey() fail ");
        return -1;
    }
    *len = size;
    return 0;
}

void CEncrypt::DeleteRootCert()
{
    // Zeroes the key in a way the compiler may not drop. The zero first byte then makes the AES
    // calls return kNoKey.
    OPENSSL_cleanse(m_szAesKey.data(), m_szAesKey.size());
    m_iAesKeyLen = 0;
    m_pRsa.reset();
    QIV_LOG_INFO("DeleteRootCert");
}

void CEncrypt::SetAESKey(const char* key, int len)
{
    // Through a copy, because `key` may be this object's own.
    decltype(m_szAesKey) copy{};
    m_iAesKeyLen = key ? std::clamp(len, 0, kAesSize) : 0;
    std::copy_n(key, m_iAesKeyLen, copy.begin());
    m_szAesKey = copy;
}

void CEncrypt::CreateRandAESKey(char* buf, unsigned len)
{
    static constexpr std::array<std::string_view, 3> kClasses = {"012345678", "ABCDEFGHIJKLMNOPQRSTUVWXY",
                                                                 "abcdefghijklmnopqrstuvwxy"};
    if (!buf || len == 0) {
        QIV_LOG_ERROR("CreateRandAESKey() param err<key16 == NULL>");
        return;
    }
    const auto pick = [](const auto& among) { return among[QivSdk::Random<uint64_t>() % among.size()]; };
    // Picks a class first, then a character of it, so about a third are digits. No character is a
    // zero byte, so such a key passes the AES calls' test for a missing key.
    std::generate_n(buf, len, [&] { return pick(pick(kClasses)); });
}

int CEncrypt::RsaEncode(const char* in, int len, char* out, QIV_BOOL bIsEncode) const
{
    return FlaggedRsa(m_pRsa.get(), Direction::Encrypt, in, len, out, bIsEncode, "RsaEncode", "bIsEncode  is false");
}

int CEncrypt::RsaDecode(const char* in, int len, char* out, QIV_BOOL bIsDecode) const
{
    const int result =
        FlaggedRsa(m_pRsa.get(), Direction::Decrypt, in, len, out, bIsDecode, "RsaDecode", "bIsDecode is false");
    if (result == kCipherFailed)
        QIV_LOG_WARNING("RSA_Decode fail");
    return result;
}

int CEncrypt::AESEncode(const char* in, int len, char* out, QIV_BOOL bIsEncode) const
{
    // Unlike in RsaEncode, a flag that is off is an error here, and `out` is left untouched.
    if (len <= 0 || !in || !out || !bIsEncode) {
        QIV_LOG_WARNING("AESEncode source data is null");
        return kBadArguments;
    }
    // The first byte decides, not the stored length: a key that begins with a zero byte counts as
    // missing.
    if (m_szAesKey[0] == '\0')
        return kNoKey;
    if (Cbc(m_szAesKey.data(), Direction::Encrypt, AsBytes(in, len), out))
        return kOk;
    QIV_LOG_ERROR("AES_Encode fail");
    return kCipherFailed;
}

int CEncrypt::AESDecode(const char* in, int len, char* out, QIV_BOOL bIsDecode) const
{
    if (len <= 0 || !in || !out || !bIsDecode) {
        QIV_LOG_WARNING("AESDecode source data is null");
        return kBadArguments;
    }
    if (m_szAesKey[0] == '\0') {
        QIV_LOG_ERROR("AESkey is null");
        return kNoKey;
    }
    if (Cbc(m_szAesKey.data(), Direction::Decrypt, AsBytes(in, len), out))
        return kOk;
    QIV_LOG_ERROR("AES_Decode fail");
    return kCipherFailed;
}
