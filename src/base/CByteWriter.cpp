#include "base/CByteWriter.h"

#include <utility>

namespace Qiv {

CByteWriter& CByteWriter::Append(ByteView bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CByteWriter& CByteWriter::Zeros(size_t count)
{
    m_bytes.resize(Size() + count);
    return *this;
}

CByteWriter& CByteWriter::Text(std::string_view text, size_t size)
{
    text = text.substr(0, size > 0 ? size - 1 : 0);
    return Append(text).Zeros(size - text.size());
}

Bytes CByteWriter::Take()
{
    return std::exchange(m_bytes, {});
}

CByteWriter& CByteWriter::Little(uint64_t value, size_t width)
{
    Zeros(width);
    StoreLittle(Size() - width, value, width);
    return *this;
}

CByteWriter& CByteWriter::Big(uint64_t value, size_t width)
{
    Zeros(width);
    StoreBig(Size() - width, value, width);
    return *this;
}

void CByteWriter::StoreLittle(size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void CByteWriter::StoreBig(size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

} // namespace Qiv
