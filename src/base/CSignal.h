#pragma once

#include "base/CCondition.h"

#include <utility>

namespace Qiv {

// Tells one thread that there is something new to look at. A Set before the Wait is not lost; several count as one.
class CSignal {
public:
    void Set()
    {
        // Notifying under the lock lets the woken thread destroy the signal at once.
        std::lock_guard lock(m_mutex);
        m_bSet = true;
        m_changed.NotifyAll();
    }

    // Returns true and clears the signal once it is set; false on the stop or at the deadline.
    bool Wait(const std::stop_token& stop, Deadline deadline = kNever)
    {
        std::unique_lock lock(m_mutex);
        m_changed.Wait(lock, stop, deadline, [this] { return m_bSet; });
        return std::exchange(m_bSet, false);
    }

private:
    std::mutex m_mutex;
    CCondition m_changed;
    bool m_bSet = false;
};

} // namespace Qiv
