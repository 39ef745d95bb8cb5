#pragma once

#include "base/Poll.h"
#include "idlink/Types.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Qiv::IdLink {

// The library's one thread. It watches descriptors and runs timed tasks, and sleeps until one of them has work.
// Callbacks run with the session lock held, and may add and remove watches and tasks, their own included.
class CSockTaskManager {
public:
    // Never given out twice, so a stale one is harmless. 0 is none.
    using TaskId = uint64_t;
    // Returns whether to go on. `isLast` is set on the run that finds the lifetime over.
    using TaskBody = std::function<bool(bool isLast)>;

    struct Schedule {
        Millis interval{};
        Millis lifetime{}; // From the first run. 0 is unlimited.
        Millis delay{};    // Before the first run.
    };

    enum class Interest { Read, Write };

    // `afterWork` runs after each batch of callbacks.
    CSockTaskManager(std::recursive_mutex& lock, std::function<void()> afterWork);

    // Does nothing when the thread runs already.
    bool Start();
    // Joins the thread, and drops every watch and task without a last run. Call it without the lock.
    void Stop();

    // Errors and hang-ups count as ready. A descriptor that is ready both ways is first read, then written.
    void Watch(int fd, Interest interest, std::function<void()> onReady);
    void Unwatch(int fd, Interest interest);

    TaskId Create(const Schedule& schedule, TaskBody body);
    // Says whether the task was still alive.
    bool Delete(TaskId id);
    // Moves the task's next run.
    void RunAt(TaskId id, Time when);

private:
    struct Task {
        Schedule schedule;
        std::shared_ptr<TaskBody> body;
        Time due;
        Time expiry = kNever; // Set at the first run.
    };

    using WatchKey = std::pair<int, Interest>;

    struct Watcher {
        std::shared_ptr<std::function<void()>> onReady;
        bool isPolled = false; // Tells it from an earlier watcher of the same number, whose event may be pending.
    };

    void Run(const std::stop_token& stop);
    std::vector<pollfd> CollectDescriptors();
    Time NextDue() const;
    void Dispatch(std::span<const pollfd> fds);
    void RunDueTasks();
    void WakeBy(Time when);

    std::recursive_mutex& m_lock;
    std::function<void()> m_afterWork;
    std::map<WatchKey, Watcher> m_watchers;
    std::map<TaskId, Task> m_tasks;
    TaskId m_lastId = 0;
    Time m_asleepUntil = Time::min();
    std::unique_ptr<CWakeup> m_wakeup;
    std::jthread m_thread;
};

// Owns a task and deletes it.
class CTask {
public:
    CTask() = default;
    CTask(CSockTaskManager& manager, const CSockTaskManager::Schedule& schedule, CSockTaskManager::TaskBody body)
        : m_manager(&manager), m_id(manager.Create(schedule, std::move(body)))
    {}
    CTask(CTask&& other) noexcept { *this = std::move(other); }
    CTask& operator=(CTask&& other) noexcept;
    ~CTask() { Reset(); }

    explicit operator bool() const { return m_manager != nullptr; }
    void RunAt(Time when) const;
    void Reset();

private:
    CSockTaskManager* m_manager = nullptr;
    CSockTaskManager::TaskId m_id = 0;
};

} // namespace Qiv::IdLink
