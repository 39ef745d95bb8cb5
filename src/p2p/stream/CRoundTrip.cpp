#include "p2p/stream/CRoundTrip.h"

#include <algorithm>

namespace Qiv::P2p {

void CRoundTrip::AddSample(std::chrono::milliseconds sample, uint32_t lastAck, uint32_t window)
{
    const int64_t measured = std::max<int64_t>(sample.count(), 1);
    if (m_srtt8 == 0) {
        m_srtt8 = 8 * measured;
        m_mdev4 = 2 * measured;
        m_mdevMax = m_rttvar = std::max(m_mdev4, kMinVariation);
        m_windowEnd = lastAck + window;
        return;
    }

    const int64_t error = measured - m_srtt8 / 8;
    m_srtt8 += error;

    // A round trip that got shorter is no reason to wait much longer.
    const int64_t growth = std::abs(error) - m_mdev4 / 4;
    m_mdev4 += error < 0 && growth > 0 ? growth / 8 : growth;
    m_mdevMax = std::max(m_mdevMax, m_mdev4);
    m_rttvar = std::max(m_rttvar, m_mdevMax);

    if (lastAck >= m_windowEnd) {
        m_rttvar -= (m_rttvar - m_mdevMax) / 4;
        m_mdevMax = kMinVariation;
        m_windowEnd = lastAck + window;
    }
}

} // namespace Qiv::P2p
