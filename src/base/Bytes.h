#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Qiv {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView AsBytes(const void* data, size_t size)
{
    return {static_cast<const uint8_t*>(data), size};
}

inline ByteView AsBytes(std::string_view text)
{
    return AsBytes(text.data(), text.size());
}

inline std::string_view AsText(ByteView bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes ToBytes(ByteView bytes)
{
    return {bytes.begin(), bytes.end()};
}

// The bytes of one of our own packed records.
template <class Record>
ByteView BytesOf(const Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>);
    return AsBytes(&record, sizeof record);
}

} // namespace Qiv
