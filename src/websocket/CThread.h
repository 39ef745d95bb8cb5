#pragma once

#include "base/CThread.h"
#include "base/Locks.h"

#include <atomic>

using CAutoLock = QivSdk::CAutoLock;

// The web library's thread: a shell over the common one, whose waits may give up. The destructor always joins, so
// the object is never freed under its function.
class CThread {
public:
    // Always returns 0: ask IsThreadRun. The thread is joinable and has the default stack, whatever the flags say.
    int CreateThread(int detached, int systemScope, int stackSize, void* (*function)(void*), void* argument);

    // Waits for the function for at most `ms`, or without limit for 0. Always returns 0.
    int waitForSingleObject(unsigned long ms);

    // The same wait, after which the object counts as idle even if the function still runs.
    void ExitThead(unsigned long ms, int code);

    bool IsThreadRun() const { return !m_bIdle && m_thread.IsThreadRun(); }

    void SetThreadName(const char* /*name*/) {}
    int terminateThread(int code) { return m_thread.terminateThread(code); }
    int closeHandle() { return m_thread.closeHandle(); }

private:
    std::atomic<bool> m_bIdle = true;
    QivSdk::CThread m_thread;
};
