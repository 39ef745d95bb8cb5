#pragma once

#include "base/CFd.h"
#include "p2p/io/CTimer.h"

#include <memory>
#include <mutex>

namespace Qiv::P2p {

using Lock = std::unique_lock<std::mutex>;

// The one lock over every object of the library. It is never destroyed, so a thread may outlive the library.
std::mutex& LibraryMutex();

// Waits for descriptors and timers, on Asio. Handlers run inside Turn with the library's lock held, and whoever holds
// that lock may use the loop and all that hangs on it.
class CEventLoop final : public CTimerQueue {
public:
    // Throws when the system refuses.
    CEventLoop();
    ~CEventLoop() override;

    Deadline Now() const override { return Clock::now(); }

    // Releases the lock until something happens, then runs the handlers. For the worker thread.
    void Turn(Lock& lock);

    // Makes the present or the next Turn return. Needs no lock.
    void Wake();

private:
    friend class CWatchedFd;
    struct Impl;

    void OnArmed(Deadline expiry) override;

    std::unique_ptr<Impl> m_impl;
    std::optional<Deadline> m_sleepsUntil;
    CClockWatcher m_clockWatcher;
};

// A descriptor whose readiness the loop reports. No handler runs after its destruction.
class CWatchedFd {
public:
    using Handler = std::function<void()>;

    CWatchedFd() = default;
    // Stays empty when the system refuses to watch one more.
    CWatchedFd(CEventLoop& loop, CFd fd);

    explicit operator bool() const { return m_state != nullptr; }
    int Get() const;

    // Each handler runs once. Asking again before that replaces it.
    void WhenReadable(Handler handler);
    void WhenWritable(Handler handler);

private:
    friend class CEventLoop;
    struct State;

    std::shared_ptr<State> m_state;
};

} // namespace Qiv::P2p
