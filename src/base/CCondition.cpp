#include "base/CCondition.h"

namespace Qiv {

void CCondition::NotifyAll()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_notifications;
    }
    m_changed.notify_all();
}

void CCondition::Block(uint64_t seen, Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    const auto notified = [&] { return m_notifications != seen; };
    if (deadline == kNever)
        m_changed.wait(lock, notified);
    else
        m_changed.wait_for(lock, deadline - Clock::now(), notified);
}

bool PauseUntil(const std::stop_token& stop, Deadline deadline)
{
    std::mutex mutex;
    std::unique_lock lock(mutex);
    CCondition().Wait(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

} // namespace Qiv
