#pragma once

#include <chrono>
#include <functional>

namespace Qiv {

// The monotonic clock behind every time-out. Tests advance it instead of sitting a time-out out.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static time_point now();

    // Moves the clock forward for the whole process. Waits whose deadline it passes return at once.
    static void Advance(duration step);
};

using Deadline = Clock::time_point;
inline constexpr Deadline kNever = Deadline::max();

inline Deadline After(Clock::duration delay)
{
    return Clock::now() + delay;
}

// While it lives, `wake` is called after each Clock::Advance, so that a wait can look at its deadline again.
// `wake` runs under a lock of the clock's: it must be brief and must not make or destroy a watcher.
class CClockWatcher {
public:
    explicit CClockWatcher(std::function<void()> wake);
    ~CClockWatcher();
    CClockWatcher(const CClockWatcher&) = delete;
    CClockWatcher& operator=(const CClockWatcher&) = delete;

private:
    friend struct Clock;

    std::function<void()> m_wake;
    CClockWatcher* m_previous = nullptr;
    CClockWatcher* m_next = nullptr;
};

} // namespace Qiv
