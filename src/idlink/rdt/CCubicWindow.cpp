/*
 * Computes how many packets may be under way as a cubic curve over the time since the last loss,
 * and the retransmission time-out as a smoothed round trip plus a margin.
 */
#include "idlink/rdt/CCubicWindow.h"

#include <algorithm>

namespace Qiv::IdLink {
namespace {

// Every curve has reached the ceiling by then, and the cube stays far from overflowing.
constexpr Millis kLongestClimb = 10min;
constexpr CRoundTrip::Micros kLeastMargin = 100ms;
constexpr CRoundTrip::Micros kLongestTimeout = 1500ms;

size_t icbrt(size_t value)
{
    size_t root = 0;
    while ((root + 1) * (root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

} // namespace

void CCubicWindow::Restart(size_t window, Time now)
{
    m_windowAtLoss = window;
    // For a window of 1000 the root of 500000 is 79, so the curve is back after 7.9 s; at the loss
    // itself Size gives 827.
    m_plateau = 100ms * icbrt(window / 2 * 1000);
    m_lossTime = now;
}

size_t CCubicWindow::Size(Time now, size_t channelCount) const
{
    const Millis sinceLoss = std::min(std::chrono::duration_cast<Millis>(now - m_lossTime), kLongestClimb);
    const int64_t ms = (sinceLoss - m_plateau).count();
    const int64_t cubedSeconds = ms / 1000 * ms / 1000 * ms / 1000;
    const int64_t curve = static_cast<int64_t>(m_windowAtLoss) + cubedSeconds * 400 / 1000;

    // Four channels get 20 each; past 80 the division gives 0 and 1 remains.
    const size_t floor = std::max<size_t>(1, kSharedFloor / std::max<size_t>(1, channelCount));
    return std::clamp(static_cast<size_t>(std::max<int64_t>(curve, 0)), floor, kCeiling);
}

void CRoundTrip::AddSample(Micros sample)
{
    if (m_sampled) {
        // Needs the smoothed time from before this sample. Samples of 200 ms, then 120 ms, give
        // time-outs of 600 ms, then 570 ms.
        m_variation = (3 * m_variation + std::chrono::abs(m_smoothed - sample)) / 4;
        m_smoothed = (sample + 7 * m_smoothed) / 8;
    } else {
        m_smoothed = sample;
        m_variation = sample / 2;
        m_sampled = true;
    }
    m_timeout = std::min(m_smoothed + std::max(4 * m_variation, kLeastMargin), kLongestTimeout);
}

} // namespace Qiv::IdLink
