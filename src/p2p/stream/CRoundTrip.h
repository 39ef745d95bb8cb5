#pragma once

#include <chrono>
#include <cstdint>

namespace Qiv::P2p {

// The retransmission time-out: the smoothed round trip plus its variation, which counts as at least 200 ms.
class CRoundTrip {
public:
    // The variation may shrink only once for each window of data; `lastAck` and `window` mark those off.
    void AddSample(std::chrono::milliseconds sample, uint32_t lastAck, uint32_t window);

    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(m_srtt8 / 8 + m_rttvar); }
    std::chrono::milliseconds Smoothed() const { return std::chrono::milliseconds(m_srtt8 / 8); }

private:
    static constexpr int64_t kMinVariation = 200;

    // In milliseconds, the first two times 8 and 4.
    int64_t m_srtt8 = 0;
    int64_t m_mdev4 = 0;
    int64_t m_mdevMax = 0;
    int64_t m_rttvar = kMinVariation;
    uint32_t m_windowEnd = 0;
};

} // namespace Qiv::P2p
