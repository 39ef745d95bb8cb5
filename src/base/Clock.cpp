#include "base/Clock.h"

#include <atomic>
#include <mutex>

namespace Qiv {
namespace {

constinit std::atomic<Clock::rep> g_offset = 0;

// The watchers link themselves into a list, so that a timed wait allocates nothing.
constinit std::mutex g_watchersMutex;
constinit CClockWatcher* g_firstWatcher = nullptr;

} // namespace

Clock::time_point Clock::now()
{
    return time_point(std::chrono::steady_clock::now().time_since_epoch() + duration(g_offset.load()));
}

void Clock::Advance(duration step)
{
    g_offset += step.count();
    std::lock_guard lock(g_watchersMutex);
    for (CClockWatcher* watcher = g_firstWatcher; watcher; watcher = watcher->m_next)
        watcher->m_wake();
}

CClockWatcher::CClockWatcher(std::function<void()> wake) : m_wake(std::move(wake))
{
    std::lock_guard lock(g_watchersMutex);
    m_next = g_firstWatcher;
    if (m_next)
        m_next->m_previous = this;
    g_firstWatcher = this;
}

CClockWatcher::~CClockWatcher()
{
    std::lock_guard lock(g_watchersMutex);
    (m_previous ? m_previous->m_next : g_firstWatcher) = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

} // namespace Qiv
