// Reading "key=value&key=value" texts, and the percent coding of the page's paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Qiv {

// The value, still coded, of the first `key` that stands at the start or after "?" or "&" and is followed by "=".
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view key);

} // namespace Qiv

// Each reads the decimal number that the key's value begins with. On false `out` is left alone.
bool GetIntValue(std::string_view text, std::string_view key, int& out);
bool GetUIntValue(std::string_view text, std::string_view key, unsigned int& out);
bool GetLLIntValue(std::string_view text, std::string_view key, long long& out);
bool GetULLIntValue(std::string_view text, std::string_view key, unsigned long long& out);

// Reads the first 64 characters of a value that is not empty.
bool GetStringValue(std::string_view text, std::string_view key, std::string& out);

// RFC 3986 coding: a blank is "%20" and "+" is itself. The cameras' form coding is QivSdk::URL_Encode.
std::string UrlEncode(std::string_view text);
std::string UrlDecode(std::string_view text);

// A digit's value and back, with letters counting from 10. FromHex gives 0 for any other character.
unsigned char ToHex(unsigned char value);
unsigned char FromHex(unsigned char digit);

// True for ASCII letters and digits.
bool isnumalph(unsigned char c);

// No brand has information of its own: always 0.
int GenBrandInfo(int brand);
