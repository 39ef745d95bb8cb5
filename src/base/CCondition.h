#pragma once

#include "base/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Qiv {

// A condition variable whose waits also end on a stop request and at a deadline of Qiv::Clock.
class CCondition {
public:
    // May be called with or without the waiters' lock.
    void NotifyAll();

    // Blocks until `ready()`, the stop or the deadline, and returns `ready()`. `lock` is held whenever `ready` runs.
    template <class Lock, class Predicate>
    bool Wait(Lock& lock, const std::stop_token& stop, Deadline deadline, Predicate ready)
    {
        if (ready())
            return true;

        const auto wake = [this] { NotifyAll(); };
        const std::stop_callback onStop(stop, wake);
        std::optional<CClockWatcher> onAdvance;
        if (deadline != kNever)
            onAdvance.emplace(wake);

        for (;;) {
            const uint64_t seen = m_notifications;
            if (ready())
                return true;
            if (stop.stop_requested() || Clock::now() >= deadline)
                return false;
            lock.unlock();
            Block(seen, deadline);
            lock.lock();
        }
    }

private:
    void Block(uint64_t seen, Deadline deadline);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<uint64_t> m_notifications = 0;
};

// A pause that a stop cuts short. Returns false when it did.
bool PauseUntil(const std::stop_token& stop, Deadline deadline);

} // namespace Qiv
