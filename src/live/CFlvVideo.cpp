/*
 * Turns H.264 records into FLV video tags: a sequence header when the parameter sets change, then
 * one tag with the picture's slices. CPictureUnits splits a record once and keeps the result, so
 * several tracks can send the same tag with their own times. Put checks the codec and size, offers
 * the sets to SendFirstVideoTag and sends slices only while an SPS is held. Both tags share one
 * CRecordTime, so the stream's clock moves at most once a record, and not at all when nothing is
 * sent.
 */
#include "live/CFlvVideo.h"

#include "live/Log.h"
#include "media/codec/AvcConfig.h"

#include <algorithm>
#include <utility>

namespace Qiv::Live {

using namespace Media;

namespace {

// The high four bits give the frame type, 1 for key and 2 for inter; the low four, 7, name AVC.
constexpr uint8_t kAvcKeyFrame = 0x17;
constexpr uint8_t kAvcInterFrame = 0x27;
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kUnits = 1;
constexpr uint32_t kCompositionTime = 0;

} // namespace

CPictureUnits& CPictureUnits::Of(const MediaRecord& record)
{
    // The sets are views into the record, so Forget must come before another record is passed, or
    // the old picture is returned.
    if (std::exchange(m_known, true))
        return *this;
    m_sets = {};
    m_hasSlice = false;
    // Time 0 only holds the place; SlicesTag writes each player's time over it.
    BeginFlvTag(m_tag, TagType::kVideo, 0).U8(record.header.isKey ? kAvcKeyFrame : kAvcInterFrame).U8(kUnits);
    m_tag.U24Be(kCompositionTime);
    auto unit = NalUnits(record.data).begin();
    for (; unit != std::default_sentinel && !H264::IsSlice(*unit); ++unit) {
        if (H264::TypeOf(*unit) == H264::kSps)
            m_sets.sps = *unit;
        else if (H264::TypeOf(*unit) == H264::kPps)
            m_sets.pps = *unit;
    }
    // From the first slice on every unit is kept, whatever its type, with a four-byte length in
    // front: a 5-byte unit takes 9 bytes.
    for (; unit != std::default_sentinel; ++unit) {
        m_tag.U32Be((*unit).size()).Append(*unit);
        m_hasSlice = true;
    }
    EndFlvTag(m_tag);
    return *this;
}

ByteView CPictureUnits::SlicesTag(uint32_t timeMs)
{
    SetFlvTagTime(m_tag.MutableView(), timeMs);
    return m_tag.View();
}

void CFlvVideo::Put(const MediaRecord& record, const Arrival& arrival)
{
    m_picture.Forget();
    Put(record, arrival, m_picture, OwnSink());
}

void CFlvVideo::Put(const MediaRecord& record, const Arrival& arrival, CPictureUnits& picture, const Sink& sink)
{
    if (record.header.codec == QIVCODEC_H265) {
        if (ShouldLogSkip())
            LIVE_LOG("H.265 video is not served");
        // With the sets gone, a stream that has started sends no H.264 picture until a key record
        // brings sets again.
        ForgetParameterSets();
        return;
    }
    NoteSize(record.header.width, record.header.height);

    CPictureUnits& units = picture.Of(record);
    const ParameterSets& sets = units.Sets();
    CRecordTime time(*this, record, arrival);
    if (record.header.isKey || !m_stream.started) {
        if (!SendFirstVideoTag(record, sets, time, sink) && ShouldLogSkip())
            LIVE_LOG("sps or pps not found,bFoundSps:%i,bFoundPps:%i", !sets.sps.empty(), !sets.pps.empty());
    }
    if (m_stream.sps.empty())
        return;
    if (units.HasSlice())
        SendVideoTag(units, time, sink);
    else if (sets.sps.empty() && ShouldLogSkip())
        LIVE_LOG("Not Found StartCode");
}

void CFlvVideo::NoteSize(uint32_t width, uint32_t height)
{
    if (width == m_stream.width && height == m_stream.height)
        return;
    LIVE_LOG("W: %u  H: %u, OW: %u  OH: %u", width, height, m_stream.width, m_stream.height);
    // Going from 0x0 to 1920x1080 only notes the size; from there to 1280x720 also drops the sets.
    if (m_stream.width != 0 || m_stream.height != 0)
        ForgetParameterSets();
    m_stream.width = width;
    m_stream.height = height;
}

void CFlvVideo::ForgetParameterSets()
{
    m_stream.sps.clear();
    m_stream.pps.clear();
}

// Sends a sequence header unless the player has these sets already. False when there are none to give it.
bool CFlvVideo::SendFirstVideoTag(const MediaRecord& record, const ParameterSets& found, CRecordTime& time,
                                  const Sink& sink)
{
    // A record that brings only a new PPS is paired with the SPS already held.
    const NalUnit sps = found.sps.empty() ? m_stream.sps : found.sps;
    const NalUnit pps = found.pps.empty() ? m_stream.pps : found.pps;
    // Two empty pairs are equal too, hence the check: false means there is nothing to decode with.
    if (std::ranges::equal(sps, m_stream.sps) && std::ranges::equal(pps, m_stream.pps))
        return !sps.empty();
    const Bytes config = BuildAvcConfig(sps, pps);
    if (config.empty())
        return false;

    if (std::exchange(m_stream.started, true))
        LIVE_LOG("chaned, need send sps to flv player");
    else
        LIVE_LOG("SendFirstVideoTag,bSpsSent:%d", 1);
    m_stream.sps = ToBytes(sps);
    m_stream.pps = ToBytes(pps);
    BeginVideoTag(record, kSequenceHeader, time()).Append(config);
    SendTag(sink);
    return true;
}

void CFlvVideo::SendVideoTag(CPictureUnits& picture, CRecordTime& time, const Sink& sink)
{
    sink(picture.SlicesTag(time()));
    m_stream.skipLogged = false;
}

CByteWriter& CFlvVideo::BeginVideoTag(const MediaRecord& record, uint8_t packetType, uint32_t timeMs)
{
    return BeginTag(timeMs)
        .U8(record.header.isKey ? kAvcKeyFrame : kAvcInterFrame)
        .U8(packetType)
        .U24Be(kCompositionTime);
}

// The time of the record's tag, which moves the stream on to it.
uint32_t CFlvVideo::NextTime(const MediaRecord& record, const Arrival& arrival)
{
    uint64_t time = m_stream.clock.Advance(uint64_t{record.header.pts});
    // The floor counts only when the clock was not followed. If Advance gives 1000 and the floor
    // is 1400, the clock is lengthened by 400 and the picture goes at 1400.
    if (const uint64_t floor = !m_stream.clock.Followed() && m_floor ? m_floor(arrival) : 0; floor > time) {
        m_stream.clock.Lengthen(floor - time);
        time = floor;
    }
    const uint64_t clockStarts = m_stream.position.clockStarts + (m_stream.clock.Followed() ? 0 : 1);
    // The stamp of the time given, which is the record's unless it was stamped a little before the picture before.
    const uint64_t step = m_stream.clock.Followed() && m_stream.pictures++ > 0 ? time - m_stream.position.timeMs : 0;
    m_stream.position = {time, m_stream.clock.Stamp().value_or(record.header.pts), clockStarts, step,
                         arrival.picture.clock};
    // The tag's time wraps after 2^32 ms, about 49.7 days, while the position keeps all 64 bits.
    return static_cast<uint32_t>(time);
}

} // namespace Qiv::Live
