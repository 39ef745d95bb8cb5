#pragma once

#include "base/Bytes.h"

#include <cstring>

namespace Qiv {

// Reads outside bytes front to back. A read past the end gives zero or nothing and fails the reader for good, so a
// parser reads all its fields and asks Ok() once.
class CByteReader {
public:
    explicit CByteReader(ByteView bytes) : m_bytes(bytes) {}

    bool Ok() const { return m_bOk; }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_bytes.size() - m_position; }

    uint8_t U8() { return static_cast<uint8_t>(Little(1)); }
    uint16_t U16Le() { return static_cast<uint16_t>(Little(2)); }
    uint32_t U32Le() { return static_cast<uint32_t>(Little(4)); }
    uint64_t U64Le() { return Little(8); }
    int16_t I16Le() { return static_cast<int16_t>(Little(2)); }
    int32_t I32Le() { return static_cast<int32_t>(Little(4)); }
    uint16_t U16Be() { return static_cast<uint16_t>(Big(2)); }
    uint32_t U24Be() { return static_cast<uint32_t>(Big(3)); }
    uint32_t U32Be() { return static_cast<uint32_t>(Big(4)); }
    uint64_t U64Be() { return Big(8); }

    // A view of the next `count` bytes.
    ByteView Take(size_t count)
    {
        if (!m_bOk || count > Remaining()) {
            Fail();
            return {};
        }
        m_position += count;
        return m_bytes.subspan(m_position - count, count);
    }

    ByteView Rest() { return Take(Remaining()); }
    void Skip(size_t count) { Take(count); }

    // Moves to an offset from the start.
    void Seek(size_t position)
    {
        if (m_bOk && position <= m_bytes.size())
            m_position = position;
        else
            Fail();
    }

    // The text in a field of `size` bytes: up to its first NUL, or all of it.
    std::string_view Text(size_t size)
    {
        const std::string_view field = AsText(Take(size));
        return field.substr(0, field.find('\0'));
    }

    // A copy of a packed record in host byte order. Its texts are as the peer sent them, perhaps unterminated.
    template <class T>
    T Record()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T record{};
        if (const ByteView bytes = Take(sizeof record); !bytes.empty())
            std::memcpy(&record, bytes.data(), sizeof record);
        return record;
    }

    // For a parser that finds a value it cannot accept.
    void Fail()
    {
        m_bOk = false;
        m_position = m_bytes.size();
    }

private:
    uint64_t Little(size_t width)
    {
        const ByteView bytes = Take(width);
        uint64_t value = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            value |= uint64_t{bytes[i]} << (8 * i);
        return value;
    }

    uint64_t Big(size_t width)
    {
        uint64_t value = 0;
        for (const uint8_t byte : Take(width))
            value = value << 8 | byte;
        return value;
    }

    ByteView m_bytes;
    size_t m_position = 0;
    bool m_bOk = true;
};

} // namespace Qiv
