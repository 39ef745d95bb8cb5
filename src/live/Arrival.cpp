#include "live/Arrival.h"

#include "base/CByteReader.h"
#include "base/Clock.h"

#include <chrono>
#include <cstring>

namespace Qiv::Live {

Arrival CArrivals::Note(const QIVDEC_DATA& header)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    return Note(header, now.count());
}

Arrival CArrivals::Note(const QIVDEC_DATA& header, int64_t cameUs)
{
    const std::lock_guard lock(m_mutex);
    if (header.kind == QIVMEDIA_VIDEO) {
        const bool first = m_picture.number == 0;
        const uint64_t time = m_time.Advance(uint64_t{header.pts});
        const bool followed = m_time.Followed() && !first;
        m_picture = {.number = m_picture.number + 1,
                     .stamp = m_time.Stamp().value_or(header.pts),
                     .clock = m_picture.clock + (followed ? 0 : 1),
                     .stepMs = followed ? time - m_lastTime : 0,
                     .cameUs = cameUs};
        m_lastTime = time;
    } else {
        ++m_sounds;
    }
    return {cameUs, m_sounds, m_picture};
}

uint64_t CArrivals::Sounds() const
{
    const std::lock_guard lock(m_mutex);
    return m_sounds;
}

RingHead HeadOf(const Arrival& arrival, const QIVDEC_DATA& header)
{
    RingHead head{};
    std::memcpy(head.data(), &arrival, sizeof arrival);
    std::memcpy(head.data() + sizeof arrival, &header, sizeof header);
    return head;
}

std::optional<ArrivedRecord> ParseArrived(ByteView frame)
{
    CByteReader reader(frame);
    const auto arrival = reader.Record<Arrival>();
    const std::optional<MediaRecord> record = reader.Ok() ? MediaRecord::Parse(reader.Rest()) : std::nullopt;
    if (!record)
        return std::nullopt;
    return ArrivedRecord{arrival, *record};
}

} // namespace Qiv::Live
