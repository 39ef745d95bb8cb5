#pragma once

#include <cstdint>
#include <optional>

namespace Qiv::Media {

// Turns a source's time stamps, which wrap and may step back, into a time that starts at 0 and never falls.
// Steps forward are kept as they are. A step back within the source's jitter is followed by the least step, so that
// the time keeps to the stamps; a longer step back, which the time cannot follow, counts as one usual step.
class CRunningTime {
public:
    // The stamps count `ticksPerSecond` and are significant in their low `bits`. A stamp up to `jitter` ticks below
    // the one before is of the same clock, off by the source's jitter.
    CRunningTime(unsigned bits, uint64_t ticksPerSecond, uint64_t usualStep, uint64_t jitter = 0)
        : m_mask((uint64_t{1} << bits) - 1), m_longestWrapStep(kLongestWrapSeconds * ticksPerSecond),
          m_usualStep(usualStep), m_jitter(jitter)
    {}

    // The time of the next frame. One without a stamp comes a usual step after the last.
    uint64_t Advance(std::optional<uint64_t> stamp)
    {
        uint64_t step = m_started ? m_usualStep : 0;
        m_followed = true;
        if (stamp && m_last) {
            const uint64_t forward = (*stamp - *m_last) & m_mask;
            const uint64_t back = (*m_last - *stamp) & m_mask;
            if (back != 0 && back <= m_jitter) {
                // The frame comes after the last all the same. The next frame's step makes up for the least step
                // given here, as the stamp taken to be the last moves on by it.
                stamp.reset();
                step = kLeastStep;
            } else {
                m_followed = forward <= (*stamp < *m_last ? m_longestWrapStep : m_mask / 2);
                if (m_followed)
                    step = forward;
            }
        }
        if (stamp)
            m_last = stamp;
        else if (m_last)
            *m_last += step;
        m_started = true;
        return m_time += step;
    }

    // False when the last stamp did not follow the one before, so that a usual step was taken: the source's clock was
    // set anew.
    bool Followed() const { return m_followed; }

    // The stamp that the time is of: the last one, or where it would be for a frame given a step of its own.
    std::optional<uint64_t> Stamp() const { return m_last; }

    // Moves the time on by `by`, as though the last step had been longer.
    void Lengthen(uint64_t by) { m_time += by; }

private:
    // A stamp below the last is a wrap only when it follows closely; otherwise the source's clock was reset.
    static constexpr uint64_t kLongestWrapSeconds = 10;
    // A frame stamped a little before the last still comes after it: a player takes a frame of the same time for a
    // replacement of the one before.
    static constexpr uint64_t kLeastStep = 1;

    uint64_t m_mask;
    uint64_t m_longestWrapStep;
    uint64_t m_usualStep;
    uint64_t m_jitter;
    std::optional<uint64_t> m_last;
    uint64_t m_time = 0;
    bool m_started = false;
    bool m_followed = true;
};

} // namespace Qiv::Media
