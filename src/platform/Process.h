// Starting other programs, and the signals and the memory of a program of ours.
#pragma once

#include "base/CFd.h"
#include "base/CThread.h"

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace Qiv {

// A child of StartProcess. The handle names that process and no other, even once it has been reaped and its number
// is another's. The kernel makes it with the process, so it is missing only where the process could have none: we
// were out of descriptors, or the kernel has no process handles. Such a child is known by its number alone until it is
// reaped.
struct ChildProcess {
    int pid = 0;
    CFd handle;
};

// Starts `command[0]` with the rest as its arguments, without a shell and without waiting. A name without "/" is
// looked for on PATH. A CSignalWatch reaps the child.
// `environment` holds "NAME=value" entries to add to ours. `child`, when given, receives the child's number and handle.
std::error_code StartProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment = {},
                             ChildProcess* child = nullptr);

// Sends a signal to a child of StartProcess through its handle, unless it has ended. Without a handle it sends none.
bool SignalProcess(const CFd& handle, int signal);

// Whether the child of that handle has ended. A descriptor that names none counts as ended.
bool HasEnded(const CFd& handle);

// Whether that child of ours has not been reaped yet. Waits for nothing.
bool IsUnreaped(int pid);

// Has the allocator give large blocks back to the system as soon as they are freed. Call it before any thread starts.
void ReturnFreedMemory();

// Takes over SIGINT, SIGTERM and SIGCHLD for the process, and keeps a closed pipe from ending it.
// Make it before any thread starts, since threads inherit the mask that it sets.
class CSignalWatch {
public:
    CSignalWatch();

    // From now on, and until Stop, a thread of its own reaps children and calls `onQuit` for SIGINT and SIGTERM,
    // also for one that came before. `onReaped`, when given, is called with the number of each child it has reaped.
    void Start(std::function<void()> onQuit, std::function<void(int pid)> onReaped = {});

    // Returns once `onQuit` is no longer running.
    void Stop() { m_thread.Stop(); }

private:
    CFd m_signals;
    QivSdk::CThread m_thread;
};

} // namespace Qiv
