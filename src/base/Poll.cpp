/*
 * Waits for descriptors together with an eventfd that belongs to the calling thread. Callbacks for
 * a stop request and from CClockWatcher write to that eventfd, which ends the system call early;
 * Poll then checks the stop, the descriptors and the deadline again, in that order. WaitReadable
 * and WaitWritable are the same wait for a single descriptor.
 */
#include "base/Poll.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace Qiv {
namespace {

int PollUntil(std::vector<pollfd>& fds, Deadline deadline)
{
    if (deadline == kNever)
        return ::poll(fds.data(), fds.size(), -1);

    const Deadline now = Clock::now();
    // A deadline in the past becomes a wait of zero, as ppoll refuses a negative timeout. The
    // remainder goes into tv_nsec, so Clock must count in nanoseconds: 1.5 s becomes 1 and
    // 500000000.
    const Clock::duration left = std::max(deadline, now) - now;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
    const timespec timeout{seconds.count(), (left - seconds).count()};
    return ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
}

// Kept per thread, so that a wait costs one system call and no allocation.
CWakeup& ThreadWakeup()
{
    thread_local CWakeup t_wakeup;
    if (t_wakeup.Fd() < 0)
        t_wakeup = CWakeup(); // The process was out of descriptors at the last attempt.
    return t_wakeup;
}

PollResult PollOne(int fd, short events, const std::stop_token& stop, Deadline deadline)
{
    // poll() skips negative descriptors, so without this check the wait could run on with nothing
    // to wait for.
    if (fd < 0)
        return PollResult::Failed;
    pollfd entry{fd, events, 0};
    return Poll({&entry, 1}, stop, deadline);
}

} // namespace

CWakeup::CWakeup() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CWakeup::Set() const
{
    ::eventfd_write(m_fd.Get(), 1);
}

// Resets the counter to 0 however often Set was called. Since the descriptor does not block,
// clearing an unset one returns at once.
void CWakeup::Clear() const
{
    eventfd_t count = 0;
    ::eventfd_read(m_fd.Get(), &count);
}

void PrepareToPoll()
{
    ThreadWakeup();
}

PollResult Poll(std::span<pollfd> fds, const std::stop_token& stop, Deadline deadline)
{
    CWakeup& wakeup = ThreadWakeup();
    thread_local std::vector<pollfd> t_watched;
    if (wakeup.Fd() < 0)
        return PollResult::Failed;

    const auto wake = [&wakeup] { wakeup.Set(); };
    // If the stop was requested earlier, the callback runs right here and the loop is never
    // entered. The signal then stays in the eventfd and costs this thread's next Poll one extra
    // turn.
    const std::stop_callback onStop(stop, wake);
    std::optional<CClockWatcher> onAdvance;
    if (deadline != kNever)
        onAdvance.emplace(wake);

    for (pollfd& entry : fds)
        entry.revents = 0;
    t_watched.assign(fds.begin(), fds.end());
    t_watched.push_back({wakeup.Fd(), POLLIN, 0});

    while (!stop.stop_requested()) {
        int ready = PollUntil(t_watched, deadline);
        if (ready < 0 && errno != EINTR)
            return PollResult::Failed;
        // The wakeup entry is not the caller's, so it is taken off the count: 1 becomes 0 and the
        // loop goes on to the deadline, 2 becomes 1 and is Ready. After EINTR the count is -1 and
        // `revents` is not looked at.
        if (ready > 0 && t_watched.back().revents != 0) {
            wakeup.Clear();
            --ready;
        }
        if (stop.stop_requested())
            break;
        if (ready > 0) {
            std::copy_n(t_watched.begin(), fds.size(), fds.begin());
            return PollResult::Ready;
        }
        if (Clock::now() >= deadline)
            return PollResult::Timeout;
    }
    return PollResult::Stopped;
}

PollResult WaitReadable(int fd, const std::stop_token& stop, Deadline deadline)
{
    return PollOne(fd, POLLIN, stop, deadline);
}

PollResult WaitWritable(int fd, const std::stop_token& stop, Deadline deadline)
{
    return PollOne(fd, POLLOUT, stop, deadline);
}

} // namespace Qiv
