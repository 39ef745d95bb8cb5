// Field tables: which key of a command goes with which member of a record. A table serves both directions.
//
//     constexpr auto kMotion = Fields(
//         Int("isEnable", &Motion::isEnable),         isEnable=1
//         Int("schedule{0}", &Motion::schedule),      schedule0=…&schedule1=…, one key for each entry of the array
//         InTurn(Int("x{1}", &Motion::x),             x1=…&y1=…&x2=…&y2=…
//                Int("y{1}", &Motion::y)));
//
// Everything here runs in the compiler, which checks the types and leaves an array of Field for FieldCoding.h.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace QivSdk {

// What happens to a value between the wire and its member.
enum class Coding : uint8_t {
    Plain,
    Url,         // decoded when it is read, encoded when it is sent
    Unpadded,    // nothing is written behind the terminator: for a buffer whose size the caller never told
    EntryName,   // the part of "name%2Bsuffix" before the separator
    EntrySuffix, // the part after it
};

// How many entries of an array are read.
enum class Count : uint8_t {
    All,             // whatever the reply says
    AsManyAsFit,     // as the reply's count says, up to the array's size; the count keeps the camera's value
    Clamped,         // the same, but the count is lowered too
    AllWhenNegative, // as AsManyAsFit, but a missing count stands for all
    Checked,         // a count that is negative or too large makes the reply unreadable
};

struct Field {
    const char* key;      // an array's ends in its first index: "name{0}" or "name{1}"
    uint32_t offset = 0;  // in the record
    uint16_t width = 0;   // of one entry, in bytes
    uint16_t entries = 0; // 0 for a member that is no array of values
    bool isText = false;
    Coding coding = Coding::Plain;
    bool joinsPrevious = false; // takes turns with the array before it
    Count count = Count::All;
    uint32_t countOffset = 0; // of the int that counts the entries
};

template <class Record, size_t N>
struct FieldTable {
    std::array<Field, N> fields;
};

namespace Detail {

// offsetof, for a pointer to a member.
template <class Record, class Member>
consteval uint32_t OffsetOf(Member Record::*member)
{
    const union {
        char bytes[sizeof(Record)];
        Record record;
    } overlay{};
    uint32_t offset = 0;
    while (static_cast<const void*>(overlay.bytes + offset) != &(overlay.record.*member))
        ++offset;
    return offset;
}

// `Member` is an `Entry` or an array of them.
template <class Entry, class Record, class Member>
consteval FieldTable<Record, 1> Describe(const char* key, Member Record::*member, Coding coding)
{
    constexpr bool kIsArray = !std::is_same_v<Entry, Member>;
    if (kIsArray != (std::string_view(key).ends_with("{0}") || std::string_view(key).ends_with("{1}")))
        throw "the key of an array, and no other, ends in its first index";
    return {{Field{.key = key,
                   .offset = OffsetOf(member),
                   .width = sizeof(Entry),
                   .entries = kIsArray ? std::extent_v<Member> : 0,
                   .isText = std::is_array_v<Entry>,
                   .coding = coding}}};
}

} // namespace Detail

// A decimal number of 32 or 64 bits, or an array of them.
template <class Record, class Member>
consteval auto Int(const char* key, Member Record::*member)
{
    using Entry = std::remove_extent_t<Member>;
    static_assert(std::is_same_v<Entry, int32_t> || std::is_same_v<Entry, int64_t>);
    return Detail::Describe<Entry>(key, member, Coding::Plain);
}

// A text, or an array of them.
template <class Record, class Member>
consteval auto Text(const char* key, Member Record::*member, Coding coding = Coding::Plain)
{
    using Entry = std::conditional_t<std::rank_v<Member> == 2, std::remove_extent_t<Member>, Member>;
    static_assert(std::is_array_v<Entry> && std::is_same_v<std::remove_extent_t<Entry>, char>);
    return Detail::Describe<Entry>(key, member, coding);
}

template <class Record, class Member>
consteval auto UrlText(const char* key, Member Record::*member)
{
    return Text(key, member, Coding::Url);
}

// Fields, and whole tables of the same record, one after the other.
template <class Record, size_t... N>
consteval auto Fields(const FieldTable<Record, N>&... parts)
{
    FieldTable<Record, (N + ...)> table{};
    size_t size = 0;
    const auto append = [&](const auto& part) {
        for (const Field& field : part.fields)
            table.fields[size++] = field;
    };
    (append(parts), ...);
    return table;
}

// Arrays of one size whose keys take turns: entry 0 of each, then entry 1 of each.
template <class Record, size_t... N>
consteval auto InTurn(const FieldTable<Record, N>&... arrays)
{
    auto table = Fields(arrays...);
    for (size_t i = 1; i < table.fields.size(); ++i) {
        if (table.fields[i].entries != table.fields[0].entries)
            throw "arrays that take turns have one size";
        table.fields[i].joinsPrevious = true;
    }
    return table;
}

// Arrays of a reply that hold as many entries as `count` says, which the table must read before them.
template <class Record, size_t N>
consteval auto Counted(int Record::*count, Count rule, FieldTable<Record, N> arrays)
{
    for (Field& field : arrays.fields) {
        field.count = rule;
        field.countOffset = Detail::OffsetOf(count);
    }
    return arrays;
}

// The two halves of an account list's entry. An empty entry clears both.
template <class Record>
consteval auto NameOfEntry(FieldTable<Record, 1> field)
{
    field.fields[0].coding = Coding::EntryName;
    return field;
}

template <class Record>
consteval auto SuffixOfEntry(FieldTable<Record, 1> field)
{
    field.fields[0].coding = Coding::EntrySuffix;
    return field;
}

} // namespace QivSdk
