#include "idlink/session/CSockTaskManager.h"

#include "base/CCondition.h"

#include <algorithm>

namespace Qiv::IdLink {
namespace {

constexpr Millis kPauseAfterFailedPoll = 20ms;

// Work that runs out of memory is dropped like a lost packet; the thread must live on.
void RunShielded(const auto& work)
{
    try {
        work();
    } catch (const std::exception&) {
    }
}

} // namespace

CSockTaskManager::CSockTaskManager(std::recursive_mutex& lock, std::function<void()> afterWork)
    : m_lock(lock), m_afterWork(std::move(afterWork))
{}

bool CSockTaskManager::Start()
{
    const std::lock_guard lock(m_lock);
    if (m_thread.joinable())
        return true;
    if (!m_wakeup || m_wakeup->Fd() < 0)
        m_wakeup = std::make_unique<CWakeup>();
    if (m_wakeup->Fd() >= 0)
        RunShielded([this] { m_thread = std::jthread([this](const std::stop_token& stop) { Run(stop); }); });
    return m_thread.joinable();
}

void CSockTaskManager::Stop()
{
    std::unique_lock lock(m_lock);
    std::jthread thread = std::move(m_thread);
    lock.unlock();
    thread = {};
    lock.lock();
    // Moved out first, because what a callback owns may remove itself from these as it goes.
    const auto watchers = std::exchange(m_watchers, {});
    const auto tasks = std::exchange(m_tasks, {});
}

void CSockTaskManager::Watch(int fd, Interest interest, std::function<void()> onReady)
{
    const std::lock_guard lock(m_lock);
    m_watchers[{fd, interest}] = {std::make_shared<std::function<void()>>(std::move(onReady))};
    WakeBy(Clock::now());
}

void CSockTaskManager::Unwatch(int fd, Interest interest)
{
    const std::lock_guard lock(m_lock);
    // A socket stays open, and keeps its port, for as long as it is being polled.
    if (m_watchers.extract({fd, interest}))
        WakeBy(Clock::now());
}

CSockTaskManager::TaskId CSockTaskManager::Create(const Schedule& schedule, TaskBody body)
{
    const std::lock_guard lock(m_lock);
    const Time due = After(schedule.delay);
    m_tasks[++m_lastId] = {schedule, std::make_shared<TaskBody>(std::move(body)), due};
    WakeBy(due);
    return m_lastId;
}

bool CSockTaskManager::Delete(TaskId id)
{
    const std::lock_guard lock(m_lock);
    return !m_tasks.extract(id).empty();
}

void CSockTaskManager::RunAt(TaskId id, Time when)
{
    const std::lock_guard lock(m_lock);
    if (const auto task = m_tasks.find(id); task != m_tasks.end()) {
        task->second.due = when;
        WakeBy(when);
    }
}

void CSockTaskManager::WakeBy(Time when)
{
    if (when < m_asleepUntil) {
        m_asleepUntil = Time::min();
        m_wakeup->Set();
    }
}

void CSockTaskManager::Run(const std::stop_token& stop)
{
    std::unique_lock lock(m_lock);
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds = CollectDescriptors();
        const Time deadline = m_asleepUntil = NextDue();
        lock.unlock();
        if (Poll(fds, stop, deadline) == PollResult::Failed)
            PauseUntil(stop, After(kPauseAfterFailedPoll));
        lock.lock();
        m_asleepUntil = Time::min();
        if (stop.stop_requested())
            break;

        if (fds.back().revents != 0)
            m_wakeup->Clear();
        Dispatch(std::span(fds).first(fds.size() - 1));
        RunDueTasks();
        m_afterWork();
    }
}

std::vector<pollfd> CSockTaskManager::CollectDescriptors()
{
    std::vector<pollfd> fds;
    fds.reserve(m_watchers.size() + 1);
    for (auto& [key, watcher] : m_watchers) {
        fds.push_back({key.first, key.second == Interest::Read ? short{POLLIN} : short{POLLOUT}, 0});
        watcher.isPolled = true;
    }
    fds.push_back({m_wakeup->Fd(), POLLIN, 0});
    return fds;
}

Time CSockTaskManager::NextDue() const
{
    Time next = kNever;
    for (const auto& [id, task] : m_tasks)
        next = std::min(next, task.due);
    return next;
}

void CSockTaskManager::Dispatch(std::span<const pollfd> fds)
{
    for (const pollfd& entry : fds) {
        if (entry.revents == 0)
            continue;
        const auto watcher = m_watchers.find({entry.fd, entry.events == POLLIN ? Interest::Read : Interest::Write});
        if (watcher == m_watchers.end() || !watcher->second.isPolled)
            continue;
        const auto onReady = watcher->second.onReady;
        if (entry.revents & POLLNVAL)
            m_watchers.erase(watcher); // Closed behind our back: it would be ready for ever.
        else
            RunShielded(*onReady);
    }
}

void CSockTaskManager::RunDueTasks()
{
    const Time now = Clock::now();
    const TaskId newest = m_lastId;
    TaskId id = 0;
    for (auto next = m_tasks.begin(); next != m_tasks.end() && next->first <= newest; next = m_tasks.upper_bound(id)) {
        id = next->first;
        Task& task = next->second;
        if (task.due > now)
            continue;
        if (task.expiry == kNever && task.schedule.lifetime > 0ms)
            task.expiry = now + task.schedule.lifetime;
        task.due = now + task.schedule.interval;

        const bool isLast = now >= task.expiry;
        const auto body = task.body;
        bool goesOn = true;
        RunShielded([&] { goesOn = (*body)(isLast); });
        if (isLast || !goesOn)
            Delete(id);
    }
}

CTask& CTask::operator=(CTask&& other) noexcept
{
    Reset();
    m_manager = std::exchange(other.m_manager, nullptr);
    m_id = other.m_id;
    return *this;
}

void CTask::RunAt(Time when) const
{
    if (m_manager)
        m_manager->RunAt(m_id, when);
}

void CTask::Reset()
{
    if (CSockTaskManager* manager = std::exchange(m_manager, nullptr))
        manager->Delete(m_id);
}

} // namespace Qiv::IdLink
