#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Qiv {

// Between UTF-8 and one wide character for each code point, whatever the locale. Nothing for ill-formed text.
std::optional<std::wstring> DecodeUtf8(std::string_view text);
std::optional<std::string> EncodeUtf8(std::wstring_view text);

// Puts U+FFFD in place of each byte that belongs to no well-formed character.
std::string RepairUtf8(std::string_view text);

} // namespace Qiv
