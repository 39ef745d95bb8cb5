/*
 * Checks Base64 and SHA-1 against published vectors, and pins how both treat input at the edges.
 * One SHA1 object serves all messages, so each must begin with a Reset.
 */
#include "base/Text.h"
#include "websocket/Base64.h"
#include "websocket/SHA1.h"

#include <gtest/gtest.h>

namespace {

// Gives the five words of the digest as 40 hex digits, or "spoilt" when Result refuses.
std::string HexOf(SHA1& sha)
{
    unsigned w[5] = {};
    return sha.Result(w) ? Qiv::Format("%08x%08x%08x%08x%08x", w[0], w[1], w[2], w[3], w[4]) : "spoilt";
}

TEST(Base64, Rfc4648VectorsBothWays)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\x14\xfb\x9c\x03\xd9\x7e", "FPucA9l+"},
        {"\xff\xff\xff", "////"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), text);
        EXPECT_EQ(base64_decode(text), bytes);
    }
    // Decoding stops at the first character outside the alphabet, here the space, and keeps what
    // came before.
    EXPECT_EQ(base64_decode("Zm9v YmFy"), "foo");
    // The lone "Y" carries 6 bits, less than a byte, and adds nothing.
    EXPECT_EQ(base64_decode("Zm9vY"), "foo");
}

TEST(Sha1, Fips180Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    SHA1 sha;
    for (const auto& [message, digest] : vectors) {
        sha.Reset();
        sha << message.c_str();
        EXPECT_EQ(HexOf(sha), digest);
        // Reading the digest twice gives the same answer, but input after it spoils the object
        // until the next Reset.
        EXPECT_EQ(HexOf(sha), digest);
        sha << 'x';
        EXPECT_EQ(HexOf(sha), "spoilt");
    }

    // The unsigned overloads must hash the same bytes: 'a' and then "bc" give the digest of "abc".
    const unsigned char unsignedText[] = "bc";
    sha.Reset();
    sha << static_cast<unsigned char>('a') << unsignedText;
    EXPECT_EQ(HexOf(sha), vectors[1].second);
}

} // namespace
