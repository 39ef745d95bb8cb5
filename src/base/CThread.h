#pragma once

#include "base/CCondition.h"

#include <pthread.h>

#include <functional>
#include <string_view>
#include <thread>

namespace QivSdk {

// A named thread that its owner stops and joins; the destructor does both. Declare it after everything its body uses.
// Start and Join belong to the owner; the other operations are safe from any thread.
class CThread {
public:
    using Body = std::function<void(const std::stop_token&)>;
    using Function = void* (*)(void*);

    CThread() = default;
    ~CThread() { Stop(); }

    // Joins an earlier run first. `name` shows in debuggers, cut to 15 characters. False when the system refuses.
    bool Start(std::string_view name, Body body);

    void RequestStop();
    void Join();

    void Stop()
    {
        RequestStop();
        Join();
    }

    // True once the body has returned, or if there is none; false at the deadline.
    bool WaitFinished(Qiv::Deadline deadline);

    // True from Start until the body returns.
    bool IsThreadRun() const;

    // Whether the caller is this thread, which must not join itself.
    bool IsCurrent() const;
    pthread_t GetThreadId() const;

    // The same in the Windows manner. The thread is always joinable and has the default stack, and neither wait is
    // bounded by its time-out: on return the function has ended and its data may be freed.
    int CreateThread(int detached, int systemScope, int stackSize, Function function, void* argument);
    void ExitThead(uint64_t timeoutMs, int exitCode);
    int waitForSingleObject(uint64_t timeoutMs);
    int terminateThread(int /*exitCode*/) { return 1; }
    int closeHandle();

private:
    mutable std::mutex m_mutex;
    Qiv::CCondition m_finished;
    std::stop_source m_stop{std::nostopstate};
    pthread_t m_id{};
    bool m_bRunning = false;
    std::thread m_thread;
};

} // namespace QivSdk
