#pragma once

#include "idlink/Types.h"

namespace Qiv::IdLink {

// How many packets may be under way. After a loss it falls to four fifths, climbs back, lingers, and then climbs on.
class CCubicWindow {
public:
    static constexpr size_t kInitial = 1000;
    static constexpr size_t kCeiling = 65000;
    // The least that all channels together may have under way.
    static constexpr size_t kSharedFloor = 80;

    // Starts the curve anew from the window under which a packet was lost.
    void Restart(size_t window, Time now);
    size_t Size(Time now, size_t channelCount) const;

private:
    size_t m_windowAtLoss = kInitial;
    Millis m_plateau{}; // How long after the loss the curve is back at m_windowAtLoss.
    Time m_lossTime{};
};

// The retransmission time-out, from round-trip samples.
class CRoundTrip {
public:
    using Micros = std::chrono::microseconds;

    void AddSample(Micros sample);
    Micros Timeout() const { return m_timeout; }

private:
    bool m_sampled = false;
    Micros m_smoothed{};
    Micros m_variation{};
    Micros m_timeout = 500ms;
};

} // namespace Qiv::IdLink
