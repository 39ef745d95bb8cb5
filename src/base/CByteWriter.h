#pragma once

#include "base/Bytes.h"

namespace Qiv {

// Builds a message front to back. Calls chain. Clear keeps the memory, so a reused writer allocates nothing.
class CByteWriter {
public:
    CByteWriter& U8(uint8_t value) { return Little(value, 1); }
    CByteWriter& U16Le(uint16_t value) { return Little(value, 2); }
    CByteWriter& U32Le(uint32_t value) { return Little(value, 4); }
    CByteWriter& U64Le(uint64_t value) { return Little(value, 8); }
    CByteWriter& U16Be(uint16_t value) { return Big(value, 2); }
    CByteWriter& U24Be(uint32_t value) { return Big(value, 3); }
    CByteWriter& U32Be(uint32_t value) { return Big(value, 4); }
    CByteWriter& U64Be(uint64_t value) { return Big(value, 8); }

    CByteWriter& Append(ByteView bytes);
    CByteWriter& Append(std::string_view text) { return Append(AsBytes(text)); }
    CByteWriter& Zeros(size_t count);

    // A field of `size` bytes: the text, cut to size - 1, then zeros.
    CByteWriter& Text(std::string_view text, size_t size);

    // Zeros up to `size` bytes in all, or up to the next multiple of `unit`.
    CByteWriter& PadTo(size_t size) { return Zeros(size > Size() ? size - Size() : 0); }
    CByteWriter& Align(size_t unit) { return Zeros((unit - Size() % unit) % unit); }

    // Overwrite a number written earlier, such as a length that was not known yet.
    void PatchU16Le(size_t offset, uint16_t value) { StoreLittle(offset, value, 2); }
    void PatchU32Le(size_t offset, uint32_t value) { StoreLittle(offset, value, 4); }
    void PatchU16Be(size_t offset, uint16_t value) { StoreBig(offset, value, 2); }
    void PatchU24Be(size_t offset, uint32_t value) { StoreBig(offset, value, 3); }
    void PatchU32Be(size_t offset, uint32_t value) { StoreBig(offset, value, 4); }

    size_t Size() const { return m_bytes.size(); }
    ByteView View() const { return m_bytes; }
    std::span<uint8_t> MutableView() { return m_bytes; }
    void Clear() { m_bytes.clear(); }

    // Hands the bytes over and leaves the writer empty.
    Bytes Take();

private:
    CByteWriter& Little(uint64_t value, size_t width);
    CByteWriter& Big(uint64_t value, size_t width);
    void StoreLittle(size_t offset, uint64_t value, size_t width);
    void StoreBig(size_t offset, uint64_t value, size_t width);

    Bytes m_bytes;
};

} // namespace Qiv
