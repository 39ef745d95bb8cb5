#pragma once

#include "base/CTick.h"

#include <mutex>
#include <utility>

namespace QivSdk {

// Counts the bytes of media that arrive, in periods of about a second. Any thread may call any operation.
class CMediaSpeed {
public:
    void MediaTransmitSpeed(int bytes)
    {
        std::lock_guard lock(m_mutex);
        m_nMediaBytes += bytes;
        if (const auto now = Qiv::Clock::now(); now - m_tSpeedMark > kPeriod) {
            m_nMediaSpeed = std::exchange(m_nMediaBytes, 0);
            m_tSpeedMark = now;
        }
    }

    int LastPeriod() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_nMediaSpeed);
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_nMediaBytes = m_nMediaSpeed = 0;
        m_tSpeedMark = Qiv::Clock::now();
    }

private:
    static constexpr Ticks kPeriod{100};

    mutable std::mutex m_mutex;
    Qiv::Clock::time_point m_tSpeedMark = Qiv::Clock::now();
    int64_t m_nMediaBytes = 0;
    int64_t m_nMediaSpeed = 0;
};

} // namespace QivSdk
