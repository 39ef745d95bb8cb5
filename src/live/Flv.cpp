/*
 * Frames media data as FLV and remembers the latest picture of each recent clock. BeginFlvTag
 * clears the buffer and writes a header without its size, the caller appends the data, and
 * EndFlvTag completes it. CFlvTrack reuses one buffer, so the view a sink gets holds only until
 * the next tag begins.
 */
#include "live/Flv.h"

#include <algorithm>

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

void CVideoPositions::Note(const VideoPosition& position)
{
    // A picture of the newest clock replaces that clock's entry, so a long run of pictures takes
    // one place and cannot push the older clocks out.
    if (m_count > 0 && m_positions[m_count - 1].clock == position.clock) {
        m_positions[m_count - 1] = position;
        return;
    }
    if (m_count == kClocks) {
        std::shift_left(m_positions.begin(), m_positions.end(), 1);
        --m_count;
    }
    m_positions[m_count++] = position;
}

const VideoPosition* CVideoPositions::Of(uint64_t clock) const
{
    for (size_t i = m_count; i-- > 0;) {
        if (m_positions[i].clock == clock)
            return &m_positions[i];
    }
    return nullptr;
}

namespace {

constexpr size_t kSizeOffset = 1;
constexpr size_t kTimeOffset = 4;
constexpr size_t kTagHeaderSize = 11;

} // namespace

CByteWriter& BeginFlvTag(CByteWriter& tag, TagType type, uint32_t timeMs)
{
    constexpr uint32_t kSizeToCome = 0;
    constexpr uint32_t kStreamId = 0;
    tag.Clear();
    return tag.U8(static_cast<uint8_t>(type)).U24Be(kSizeToCome).U24Be(timeMs).U8(timeMs >> 24).U24Be(kStreamId);
}

void EndFlvTag(CByteWriter& tag)
{
    // With 5 bytes of data the tag is 16 bytes long here: the header gets 16 - 11 = 5, the trailer
    // 16.
    tag.PatchU24Be(kSizeOffset, tag.Size() - kTagHeaderSize);
    tag.U32Be(tag.Size());
}

void SetFlvTagTime(std::span<uint8_t> tag, uint32_t timeMs)
{
    // The top byte goes last: 0x01020304 is stored as 02 03 04 01.
    tag[kTimeOffset] = static_cast<uint8_t>(timeMs >> 16);
    tag[kTimeOffset + 1] = static_cast<uint8_t>(timeMs >> 8);
    tag[kTimeOffset + 2] = static_cast<uint8_t>(timeMs);
    tag[kTimeOffset + 3] = static_cast<uint8_t>(timeMs >> 24);
}

CByteWriter& CFlvTrack::BeginTag(uint32_t timeMs)
{
    return BeginFlvTag(m_tag, m_type, timeMs);
}

void CFlvTrack::SendTag(const Sink& sink)
{
    EndFlvTag(m_tag);
    sink(m_tag.View());
}

} // namespace Qiv::Live
