#pragma once

#include "base/CByteWriter.h"

namespace Qiv::Media {

// An MP4 box: it holds whatever is written while it lives.
class CBox {
public:
    CBox(CByteWriter& out, std::string_view type) : m_out(out), m_start(out.Size()) { out.U32Be(0).Append(type); }
    CBox(CByteWriter& out, std::string_view type, uint8_t version, uint32_t flags) : CBox(out, type)
    {
        out.U8(version).U24Be(flags);
    }
    ~CBox() { m_out.PatchU32Be(m_start, m_out.Size() - m_start); }
    CBox(const CBox&) = delete;
    CBox& operator=(const CBox&) = delete;

private:
    CByteWriter& m_out;
    size_t m_start;
};

// The same for an MPEG-4 descriptor, of less than 128 bytes.
class CDescriptor {
public:
    CDescriptor(CByteWriter& out, uint8_t tag) : m_out(out), m_body(out.U8(tag).U8(0).Size()) {}
    ~CDescriptor() { m_out.MutableView()[m_body - 1] = static_cast<uint8_t>(m_out.Size() - m_body); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

private:
    CByteWriter& m_out;
    size_t m_body;
};

} // namespace Qiv::Media
