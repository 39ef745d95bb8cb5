#include "p2p/io/CTimer.h"

namespace Qiv::P2p {

void CTimerQueue::FireDue()
{
    while (NextExpiry() <= Now()) {
        CTimer& timer = *m_armed.begin()->second;
        timer.Cancel();
        const std::function<void()> handler = timer.m_handler;
        handler();
    }
}

void CTimer::Arm(Clock::duration delay)
{
    if (m_entry)
        return;
    const Deadline expiry = m_queue.Now() + delay;
    m_entry = m_queue.m_armed.emplace(expiry, this);
    m_queue.OnArmed(expiry);
}

void CTimer::Cancel()
{
    if (m_entry)
        m_queue.m_armed.erase(*m_entry);
    m_entry.reset();
}

} // namespace Qiv::P2p
