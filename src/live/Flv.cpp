#include "live/Flv.h"

namespace Qiv::Live {

Bytes FlvHeader(bool hasVideo, bool hasAudio)
{
    constexpr uint8_t kVersion = 1;
    constexpr uint8_t kVideoFlag = 0x01;
    constexpr uint8_t kAudioFlag = 0x04;
    constexpr uint32_t kHeaderSize = 9;
    const uint8_t flags = (hasVideo ? kVideoFlag : 0) | (hasAudio ? kAudioFlag : 0);
    return CByteWriter().Append("FLV").U8(kVersion).U8(flags).U32Be(kHeaderSize).U32Be(0).Take();
}

CByteWriter& CFlvTrack::BeginTag(uint32_t timeMs)
{
    constexpr uint32_t kSizeToCome = 0;
    constexpr uint32_t kStreamId = 0;
    m_tag.Clear();
    return m_tag.U8(static_cast<uint8_t>(m_type)).U24Be(kSizeToCome).U24Be(timeMs).U8(timeMs >> 24).U24Be(kStreamId);
}

void CFlvTrack::SendTag()
{
    constexpr size_t kSizeOffset = 1;
    constexpr size_t kTagHeaderSize = 11;
    m_tag.PatchU24Be(kSizeOffset, m_tag.Size() - kTagHeaderSize);
    m_sink(m_tag.U32Be(m_tag.Size()).View());
}

} // namespace Qiv::Live
