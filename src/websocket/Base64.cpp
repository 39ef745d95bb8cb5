/*
 * Converts bytes to Base64 text and back. Encoding takes three bytes at a time through EnBase64,
 * while Base64Convert adds the padding and the closing NUL. Decoding gathers six bits per
 * character and emits a byte whenever eight are ready.
 */
#include "websocket/Base64.h"

#include <algorithm>
#include <string_view>

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void EnBase64(const unsigned char* in, unsigned char* out)
{
    const unsigned group = in[0] << 16 | in[1] << 8 | in[2];
    for (int i = 0; i < 4; ++i)
        out[i] = kAlphabet[group >> (18 - 6 * i) & 0x3f];
}

int Base64Convert(const unsigned char* in, unsigned char* out, int length)
{
    int written = 0;
    for (; length >= 3; in += 3, length -= 3, written += 4)
        EnBase64(in, out + written);

    if (length > 0) {
        unsigned char last[3] = {};
        std::copy_n(in, length, last);
        EnBase64(last, out + written);
        // One leftover byte fills two characters and gets two "="; two bytes fill three and get
        // one.
        std::fill(out + written + length + 1, out + written + 4, '=');
        written += 4;
    }
    out[written] = '\0';
    return written;
}

std::string base64_encode(const unsigned char* bytes, unsigned int length)
{
    // For 20 bytes this is 22 / 3 * 4 + 1 = 29, and the resize then drops the NUL.
    std::string text((size_t{length} + 2) / 3 * 4 + 1, '\0');
    text.resize(Base64Convert(bytes, reinterpret_cast<unsigned char*>(text.data()), static_cast<int>(length)));
    return text;
}

bool is_base64(unsigned char c)
{
    return kAlphabet.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string base64_decode(const std::string& text)
{
    std::string bytes;
    unsigned bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        if (!is_base64(c))
            break;
        // At most 12 bits are pending, so the mask discards only bits already emitted.
        bits = (bits << 6 | static_cast<unsigned>(kAlphabet.find(c))) & 0xffff;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>(bits >> bitCount);
        }
    }
    return bytes;
}
