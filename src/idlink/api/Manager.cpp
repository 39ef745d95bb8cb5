// The manager, for callers with plain descriptors and C callbacks.
#include "base/Socket.h"
#include "idlink/api/Shell.h"
#include "idlink/platform.h"

using namespace Qiv;
using namespace Qiv::IdLink;

namespace {

using Interest = CSockTaskManager::Interest;
using TaskId = CSockTaskManager::TaskId;

constexpr int kFailed = -1;
constexpr int kMaxSend = 1446;
constexpr Millis kRetryInterval = 20ms;
constexpr Millis kEndOfBurst = 20ms;
constexpr int kBurstEnded = -1;
constexpr int kAskedToSend = 1;

struct Callback {
    IDLINK_SocketCallback function = nullptr;
    void* userData = nullptr;
};

struct FdEntry {
    int userValue = 0;
    int interests = 0;
    Callback onRead;
    Callback onWrite;
    CTask idleNotice;
};

struct Descriptors {
    std::map<int, FdEntry> entries;
    std::map<int, CTask> pendingSends;
};

CSockTaskManager& Manager()
{
    return Library().Manager();
}

// Runs `operation` under the lock. The table belongs to a task that never runs, so it goes when the manager stops.
int WithDescriptors(const std::function<int(Descriptors&)>& operation)
try {
    static auto* const current = new std::weak_ptr<Descriptors>;
    const std::lock_guard lock(Library().Lock());
    auto table = current->lock();
    if (!table) {
        *current = table = std::make_shared<Descriptors>();
        Manager().RunAt(Manager().Create({}, [table](bool) { return true; }), kNever);
    }
    return operation(*table);
} catch (const std::bad_alloc&) {
    return kFailed;
}

void WithEntry(int fd, const std::function<void(FdEntry&)>& operation)
{
    WithDescriptors([&](Descriptors& table) {
        if (const auto entry = table.entries.find(fd); entry != table.entries.end())
            operation(entry->second);
        return 0;
    });
}

// The callback may remove its entry.
void Run(Callback callback, int fd, int userValue, int status)
{
    if (callback.function)
        callback.function(fd, userValue, status, callback.userData);
}

void RunRead(int fd, int status)
{
    WithEntry(fd, [&](FdEntry& entry) { Run(entry.onRead, fd, entry.userValue, status); });
}

void OnReadable(int fd)
{
    WithEntry(fd, [fd](FdEntry& entry) {
        entry.idleNotice = CTask(Manager(), {.delay = kEndOfBurst}, [fd](bool) {
            RunRead(fd, kBurstEnded);
            return false;
        });
    });
    RunRead(fd, 0);
}

void RunWrite(int fd, int status)
{
    WithEntry(fd, [&](FdEntry& entry) {
        const Callback callback = entry.onWrite;
        const int userValue = entry.userValue;
        if (entry.interests & IDLINK_WATCH_CONNECT) {
            status = Net::PendingError(fd);
            idlink_SockMng_Remove(fd, IDLINK_WATCH_CONNECT); // First, as the callback may watch the socket anew.
        }
        Run(callback, fd, userValue, status);
    });
}

void UpdateWatches(int fd, const FdEntry& entry)
{
    Manager().Unwatch(fd, Interest::Read);
    Manager().Unwatch(fd, Interest::Write);
    if ((entry.interests & IDLINK_WATCH_READ) && entry.onRead.function)
        Manager().Watch(fd, Interest::Read, [fd] { OnReadable(fd); });
    if ((entry.interests & (IDLINK_WATCH_WRITE | IDLINK_WATCH_CONNECT)) && entry.onWrite.function)
        Manager().Watch(fd, Interest::Write, [fd] { RunWrite(fd, 0); });
}

void SendRestLater(Descriptors& table, int fd, ByteView rest)
{
    const auto retry = [&table, fd, unsent = ToBytes(rest)](bool) mutable {
        const ssize_t sent = ::send(fd, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            unsent.erase(unsent.begin(), unsent.begin() + sent);
        if (unsent.empty() || (sent < 0 && errno != EAGAIN && errno != EINTR))
            table.pendingSends.erase(fd);
        return true;
    };
    table.pendingSends[fd] = CTask(Manager(), {.interval = kRetryInterval, .delay = kRetryInterval}, retry);
}

TaskId IdOf(IDLINK_TaskHandle task)
{
    return reinterpret_cast<uintptr_t>(task);
}

} // namespace

int idlink_SockTaskMng_Init()
{
    return Manager().Start() ? 0 : -2;
}

void idlink_SockTaskMng_DeInit()
{
    Manager().Stop();
}

int idlink_SockMng_AddToCBFunc(int fd, int userValue, int kind, IDLINK_SocketCallback callback, void* userData)
{
    return WithDescriptors([&](Descriptors& table) {
        FdEntry& entry = table.entries[fd];
        entry.userValue = userValue;
        entry.interests |= kind;
        if (kind != IDLINK_WATCH_WRITE && kind != IDLINK_WATCH_CONNECT)
            entry.onRead = {callback, userData};
        if (kind != IDLINK_WATCH_READ)
            entry.onWrite = {callback, userData};
        UpdateWatches(fd, entry);
        return 0;
    });
}

int idlink_SockMng_Remove(int fd, int what)
{
    return WithDescriptors([&](Descriptors& table) {
        const auto found = table.entries.find(fd);
        if (found == table.entries.end())
            return kFailed;
        FdEntry& entry = found->second;
        const int removed = what == IDLINK_WATCH_ALL ? entry.interests : entry.interests & what;
        entry.interests &= ~removed;
        if (removed & IDLINK_WATCH_READ)
            entry.onRead = {};
        if (removed & ~IDLINK_WATCH_READ)
            entry.onWrite = {};
        UpdateWatches(fd, entry);
        if (entry.interests != 0)
            return kFailed;
        table.entries.erase(found);
        table.pendingSends.erase(fd);
        return 0;
    });
}

void idlink_SockMng_ActFdRecv(int fd)
{
    RunRead(fd, 0);
}

void idlink_SockMng_ActFdSend(int fd)
{
    RunWrite(fd, kAskedToSend);
}

int idlink_SockMng_TcpSend(int fd, int kind, const char* data, int length)
{
    if (!data || length <= 0 || length > kMaxSend || (kind != IDLINK_SOCK_UDP && kind != IDLINK_SOCK_TCP))
        return kFailed;
    return WithDescriptors([&](Descriptors& table) {
        const ByteView bytes = Given(data, length);
        const ssize_t sent =
            table.pendingSends.contains(fd) ? kFailed : ::send(fd, data, bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0 && sent < length)
            SendRestLater(table, fd, bytes.subspan(static_cast<size_t>(sent)));
        return sent > 0 ? length : kFailed;
    });
}

IDLINK_TaskHandle idlink_TaskMng_Create(unsigned intervalMs, unsigned lifetimeMs, uint16_t argument,
                                        IDLINK_TaskCallback callback, void* userData)
try {
    if (!callback)
        return nullptr;
    const std::lock_guard lock(Library().Lock());
    const auto handle = std::make_shared<IDLINK_TaskHandle>();
    const TaskId id = Manager().Create({std::max(Millis(intervalMs), 1ms), Millis(lifetimeMs)}, [=](bool isLast) {
        callback(*handle, intervalMs, argument, userData, isLast);
        return true;
    });
    return *handle = reinterpret_cast<IDLINK_TaskHandle>(id);
} catch (const std::bad_alloc&) {
    return nullptr;
}

int idlink_TaskMng_Delete(IDLINK_TaskHandle task)
{
    return Manager().Delete(IdOf(task));
}

int idlink_TaskMng_Delete_Now(IDLINK_TaskHandle task)
{
    return idlink_TaskMng_Delete(task);
}

int idlink_TaskMng_ResetTimeCounter(IDLINK_TaskHandle task)
{
    Manager().RunAt(IdOf(task), Clock::now());
    return 1;
}

void idlink_SockMng_Purge() {}

void idlink_TaskMng_Purge() {}

void InnerFd_SendT() {}

int InnerFd_CB()
{
    return 0;
}
