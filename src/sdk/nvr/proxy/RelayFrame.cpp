#include "sdk/nvr/proxy/RelayFrame.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/CQivLog.h"

namespace QivSdk {
namespace {

constexpr std::string_view kMagic = "QP2P";

struct RelayHeader {
    RelayFrame frame; // without its payload
    size_t length;
};

std::optional<RelayHeader> UnpackBuffer(Qiv::ByteView bytes)
{
    Qiv::CByteReader reader(bytes);
    const std::string_view magic = reader.Text(kMagic.size());
    RelayHeader header{};
    header.length = reader.U32Le();
    header.frame.event = reader.I32Le();
    header.frame.type = static_cast<int8_t>(reader.U8());
    header.frame.channel = static_cast<int8_t>(reader.U8());
    const uint8_t zero = reader.U8();
    reader.Seek(RelayFrame::kHeaderSize);
    if (reader.Ok() && magic == kMagic && zero == 0 && header.length <= RelayFrame::kMaxSize - RelayFrame::kHeaderSize)
        return header;
    QIV_LOG_ERROR("p2p protocal error!");
    return std::nullopt;
}

} // namespace

Qiv::Bytes packBuffer(size_t length, int event, int type, int channel)
{
    Qiv::CByteWriter header;
    header.Append(kMagic).U32Le(static_cast<uint32_t>(length)).U32Le(event);
    return header.U8(static_cast<uint8_t>(type))
        .U8(static_cast<uint8_t>(channel))
        .PadTo(RelayFrame::kHeaderSize)
        .Take();
}

Qiv::Bytes packHeart(int event)
{
    return packBuffer(0, event, PROXY_HEART_TYPE, 0);
}

int UnpackHeart(Qiv::ByteView header)
{
    const auto unpacked = UnpackBuffer(header);
    if (!unpacked)
        return 0;
    return unpacked->frame.type == PROXY_HEART_TYPE ? static_cast<int>(unpacked->length) : -1;
}

std::span<uint8_t> CRelayAssembler::Room()
{
    if (m_begin != 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
    return std::span(m_buffer).subspan(m_end);
}

std::optional<RelayFrame> CRelayAssembler::Next()
{
    for (; m_end - m_begin >= RelayFrame::kHeaderSize; ++m_begin) {
        const Qiv::ByteView held = Qiv::ByteView(m_buffer).subspan(m_begin, m_end - m_begin);
        auto header = Qiv::AsText(held).starts_with(kMagic) ? UnpackBuffer(held) : std::nullopt;
        if (!header)
            continue;
        if (held.size() < RelayFrame::kHeaderSize + header->length)
            break;
        header->frame.payload = held.subspan(RelayFrame::kHeaderSize, header->length);
        m_begin += RelayFrame::kHeaderSize + header->length;
        return header->frame;
    }
    return std::nullopt;
}

} // namespace QivSdk
