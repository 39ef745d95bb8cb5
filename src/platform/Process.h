// Starting other programs, and the signals and the memory of a program of ours.
#pragma once

#include "base/CFd.h"
#include "base/CThread.h"

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace Qiv {

// Starts `command[0]` with the rest as its arguments, without a shell and without waiting. A name without "/" is
// looked for on PATH. A CSignalWatch reaps the child.
// `environment` holds "NAME=value" entries to add to ours. `process`, when given, receives a descriptor of the child
// that names it and no other, even once it has been reaped.
std::error_code StartProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment = {},
                             CFd* process = nullptr);

// Sends a signal to a child of StartProcess, unless it has ended.
bool SignalProcess(const CFd& process, int signal);

// Whether that child has ended. A descriptor that names none counts as ended.
bool HasEnded(const CFd& process);

// Has the allocator give large blocks back to the system as soon as they are freed. Call it before any thread starts.
void ReturnFreedMemory();

// Takes over SIGINT, SIGTERM and SIGCHLD for the process, and keeps a closed pipe from ending it.
// Make it before any thread starts, since threads inherit the mask that it sets.
class CSignalWatch {
public:
    CSignalWatch();

    // From now on, and until Stop, a thread of its own reaps children and calls `onQuit` for SIGINT and SIGTERM,
    // also for one that came before. `onReaped`, when given, is called after children have been reaped.
    void Start(std::function<void()> onQuit, std::function<void()> onReaped = {});

    // Returns once `onQuit` is no longer running.
    void Stop() { m_thread.Stop(); }

private:
    CFd m_signals;
    QivSdk::CThread m_thread;
};

} // namespace Qiv
