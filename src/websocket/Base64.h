// Base64 with the standard alphabet and "=" padding (RFC 4648).
#pragma once

#include <string>

std::string base64_encode(const unsigned char* bytes, unsigned int length);

// Decodes up to the first character that is not in the alphabet, and ignores the rest.
std::string base64_decode(const std::string& text);

bool is_base64(unsigned char c);

// Encodes three bytes as four characters.
void EnBase64(const unsigned char* in, unsigned char* out);

// Writes the text and a NUL to `out`, which must hold 4 * ceil(length / 3) + 1 bytes. Returns the text's length.
int Base64Convert(const unsigned char* in, unsigned char* out, int length);
