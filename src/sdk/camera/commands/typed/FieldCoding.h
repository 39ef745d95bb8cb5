// The one formatter and the one reader of all field tables.
#pragma once

#include "sdk/camera/commands/typed/Fields.h"

#include <span>
#include <string>

class CQivParseXml;

namespace QivSdk {

// Whether a value holds what would end it or its command early: "&" or a control character.
bool NeedsEscaping(std::string_view value);

// "&key=value", with those characters percent-encoded. "%" and "+" stay, since callers encode names themselves.
std::string FormatPair(std::string_view key, std::string_view value);

// The same for each field. A text need not be terminated within its member.
std::string FormatFields(std::span<const Field> fields, const void* record);

// Stores each field's element; a missing one reads "-1". Returns false at a count that Count::Checked refuses, and
// throws std::runtime_error at a malformed entry. What was stored until then stays.
bool ReadFields(std::span<const Field> fields, const CQivParseXml& reply, void* record);

} // namespace QivSdk
