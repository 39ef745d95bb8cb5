// The SDK's helpers for text in fixed buffers and for the cameras' form coding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QivSdk {

// Copies at most size - 1 characters and zero-fills the rest. Returns 1, or 0 for a null pointer or size 0.
int StrNCpy(char* destination, const char* source, uint32_t size);

// Form coding of a whole text: a blank is "+", and all but letters, digits and "-_." is "%XX".
std::string URL_Encode(std::string_view text);
std::string URL_Decode(std::string_view text);

// Encodes while five bytes are free, and returns how many characters it took: fewer than given means a cut text.
int URL_Encode(const char* source, int count, char* destination, int size);

// Decodes `length` characters in place, terminates them, and returns the new length.
int URL_Decode(char* text, int length);

char char_to_hex(uint8_t value);
bool is_alpha_number_char(uint8_t c);
int htoi(const char* twoDigits);

// -1 when the text is null or holds punctuation that older cameras refuse in Wi-Fi settings, else 0.
// "&" and "=" pass, so it is no guard against injection.
int CheckSpecialSymbol(const char* text, uint32_t length);

inline constexpr size_t kAddressTextSize = 16;

// Writes the first two "nameserver" entries, where they are IPv4 addresses, into buffers of kAddressTextSize bytes.
// Returns 1 when it wrote either.
int GetDDnsServer(char* first, char* second, const char* resolverFile = "/etc/resolv.conf");

int GetLastErr();
char* StrToUpper(char* text);

// What follows the last slash or backslash.
const char* SearchFileName(const char* path);

} // namespace QivSdk
