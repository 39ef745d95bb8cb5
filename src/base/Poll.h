#pragma once

#include "base/CFd.h"
#include "base/Clock.h"

#include <poll.h>

#include <span>
#include <stop_token>

namespace Qiv {

// A descriptor that any thread can make readable, to call another out of its Poll.
class CWakeup {
public:
    CWakeup();

    int Fd() const { return m_fd.Get(); }
    void Set() const;
    void Clear() const;

private:
    CFd m_fd;
};

enum class PollResult { Ready, Timeout, Stopped, Failed };

// poll(2) that also ends on a stop request and at a deadline of Qiv::Clock. A stop wins over a ready descriptor, and
// a ready descriptor over a deadline that has passed. Ready includes errors and hang-ups: see `revents`.
PollResult Poll(std::span<pollfd> fds, const std::stop_token& stop, Deadline deadline = kNever);

// Gives the calling thread the descriptor that its waits use, which it keeps until it ends. A thread that calls this
// as it starts keeps the same number of descriptors whichever waits it comes to.
void PrepareToPoll();

PollResult WaitReadable(int fd, const std::stop_token& stop, Deadline deadline = kNever);
PollResult WaitWritable(int fd, const std::stop_token& stop, Deadline deadline = kNever);

} // namespace Qiv
