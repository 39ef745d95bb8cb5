#pragma once

#include "base/Clock.h"

#include <map>
#include <optional>
#include <utility>

namespace Qiv::P2p {

using namespace std::chrono_literals;

class CTimer;

// The time and the timers, as the protocol classes see them. The event loop drives one; a test drives its own.
class CTimerQueue {
public:
    virtual ~CTimerQueue() = default;
    virtual Deadline Now() const = 0;

    Deadline NextExpiry() const { return m_armed.empty() ? kNever : m_armed.begin()->first; }

    // Fires the timers that are due, earliest first.
    void FireDue();

protected:
    virtual void OnArmed(Deadline /*expiry*/) {}

private:
    friend class CTimer;
    using Armed = std::multimap<Deadline, CTimer*>;

    Armed m_armed;
};

// A one-shot timer. It never fires after its destruction, and its handler may destroy it.
class CTimer {
public:
    CTimer(CTimerQueue& queue, std::function<void()> handler) : m_queue(queue), m_handler(std::move(handler)) {}
    ~CTimer() { Cancel(); }
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // An armed timer keeps its expiry.
    void Arm(Clock::duration delay);
    void Cancel();
    bool IsArmed() const { return m_entry.has_value(); }

    void Restart(Clock::duration delay)
    {
        Cancel();
        Arm(delay);
    }

private:
    friend class CTimerQueue;

    CTimerQueue& m_queue;
    std::function<void()> m_handler;
    std::optional<CTimerQueue::Armed::iterator> m_entry;
};

} // namespace Qiv::P2p
