#include "sdk/camera/commands/typed/FieldCoding.h"

#include "base/SdkText.h"
#include "base/Text.h"
#include "sdk/net/CQivParseXml.h"

#include <cstring>
#include <stdexcept>

namespace QivSdk {

namespace {

constexpr std::string_view kEntrySeparator = "%2B";

bool IsHarmless(unsigned char c)
{
    return c != '&' && c >= ' ' && c != 0x7F;
}

// Takes the first field off `fields`, with those that take turns with it.
std::span<const Field> TakeGroup(std::span<const Field>& fields)
{
    size_t size = 1;
    while (size < fields.size() && fields[size].joinsPrevious)
        ++size;
    const auto group = fields.first(size);
    fields = fields.subspan(size);
    return group;
}

int Capacity(const Field& field)
{
    return std::max<int>(field.entries, 1);
}

std::string KeyOf(const Field& field, int entry)
{
    const std::string_view key = field.key;
    if (field.entries == 0)
        return std::string(key);
    const size_t brace = key.rfind('{');
    const int firstIndex = key[brace + 1] - '0';
    return std::string(key.substr(0, brace)) + std::to_string(firstIndex + entry);
}

size_t OffsetOf(const Field& field, int entry)
{
    return field.offset + static_cast<size_t>(entry) * field.width;
}

template <class Number>
Number Load(const char* member)
{
    Number number;
    memcpy(&number, member, sizeof number);
    return number;
}

template <class Number>
void Store(char* member, int64_t value)
{
    const auto number = static_cast<Number>(value);
    memcpy(member, &number, sizeof number);
}

std::string FormatValue(const Field& field, const char* member)
{
    if (!field.isText)
        return std::to_string(field.width == sizeof(int64_t) ? Load<int64_t>(member) : Load<int32_t>(member));
    const std::string_view text = Qiv::TextOf(member, field.width);
    return field.coding == Coding::Url ? URL_Encode(text) : std::string(text);
}

// The separator is an encoded "+". A name may hold escapes of its own, that one included; a suffix does not.
std::pair<std::string, std::string> SplitEntry(const std::string& entry)
{
    size_t separator = entry.rfind(kEntrySeparator);
    if (separator == std::string::npos)
        separator = entry.find('%');
    if (separator == std::string::npos)
        return {entry, ""};
    if (entry.size() - separator < kEntrySeparator.size())
        throw std::runtime_error("an entry ends inside its separator");
    return {entry.substr(0, separator), entry.substr(separator + kEntrySeparator.size())};
}

// What is to be stored of an element's text.
std::string Decode(Coding coding, const std::string& text)
{
    if (coding == Coding::Url)
        return URL_Decode(text);
    if (coding != Coding::EntryName && coding != Coding::EntrySuffix)
        return text;
    return coding == Coding::EntryName ? SplitEntry(text).first : SplitEntry(text).second;
}

void StoreValue(const Field& field, const std::string& text, char* member)
{
    if (field.isText) {
        const size_t width = field.width;
        Qiv::CopyText({member, field.coding == Coding::Unpadded ? std::min(text.size() + 1, width) : width}, text);
        return;
    }
    const int64_t value = strtoll(text.c_str(), nullptr, 10);
    if (field.width == sizeof(int64_t))
        Store<int64_t>(member, value);
    else if (field.width == sizeof(int32_t))
        Store<int32_t>(member, value);
    else
        Store<uint8_t>(member, value);
}

// How many entries to read, by the count that the record already holds. Nothing when that count is refused.
std::optional<int> ApplyCount(const Field& field, char* record)
{
    const int capacity = Capacity(field);
    if (field.count == Count::All)
        return capacity;

    const int count = Load<int32_t>(record + field.countOffset);
    if (field.count == Count::Checked && (count < 0 || count > capacity))
        return std::nullopt;
    if (field.count == Count::AllWhenNegative && count < 0)
        return capacity;
    if (field.count == Count::Clamped && count > capacity)
        Store<int32_t>(record + field.countOffset, capacity);
    return std::min(count, capacity);
}

} // namespace

bool NeedsEscaping(std::string_view value)
{
    return !std::ranges::all_of(value, IsHarmless);
}

std::string FormatPair(std::string_view key, std::string_view value)
{
    return "&" + std::string(key) + "=" + Qiv::PercentEncode(value, IsHarmless);
}

std::string FormatFields(std::span<const Field> fields, const void* record)
{
    const auto* bytes = static_cast<const char*>(record);
    std::string text;
    while (!fields.empty()) {
        const auto group = TakeGroup(fields);
        for (int entry = 0; entry < Capacity(group.front()); ++entry) {
            for (const Field& field : group)
                text += FormatPair(KeyOf(field, entry), FormatValue(field, bytes + OffsetOf(field, entry)));
        }
    }
    return text;
}

bool ReadFields(std::span<const Field> fields, const CQivParseXml& reply, void* record)
{
    auto* bytes = static_cast<char*>(record);
    while (!fields.empty()) {
        const auto group = TakeGroup(fields);
        const auto entries = ApplyCount(group.front(), bytes);
        if (!entries)
            return false;
        for (int entry = 0; entry < *entries; ++entry) {
            for (const Field& field : group) {
                const std::string value = Decode(field.coding, reply.GetValueByName(KeyOf(field, entry).c_str()));
                StoreValue(field, value, bytes + OffsetOf(field, entry));
            }
        }
    }
    return true;
}

} // namespace QivSdk
