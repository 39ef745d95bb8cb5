#include "sdk/camera/protocol/CFrameAssembler.h"

#include "base/CByteReader.h"
#include "sdk/camera/protocol/Wire.h"

#include <algorithm>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

constexpr size_t kLeastRead = 64 * 1024;

} // namespace

std::span<uint8_t> CFrameAssembler::Space()
{
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const size_t wanted = std::max({m_awaited, kLeastRead, m_end + 1});
    if (m_buffer.size() < wanted)
        m_buffer.resize(wanted);
    return std::span(m_buffer).subspan(m_end);
}

std::optional<Frame> CFrameAssembler::Next()
{
    for (; !m_bBroken && m_end - m_begin >= kFrameHeaderSize; ++m_begin) {
        const auto held = std::span(m_buffer).subspan(m_begin, m_end - m_begin);
        Qiv::CByteReader header(held);
        const uint32_t command = header.U32Le();
        if (Qiv::AsText(header.Take(kMagic.size())) != kMagic)
            continue;

        const size_t length = header.U32Le();
        m_bBroken = length > kMaxPayload;
        m_awaited = m_bBroken ? 0 : kFrameHeaderSize + length;
        if (length > header.Remaining() || m_bBroken)
            break;
        m_begin += m_awaited;
        return Frame{command, held.subspan(kFrameHeaderSize, length)};
    }
    return std::nullopt;
}

void CFrameAssembler::Clear()
{
    m_begin = m_end = m_awaited = 0;
    m_bBroken = false;
}

} // namespace QivSdk::Protocol
