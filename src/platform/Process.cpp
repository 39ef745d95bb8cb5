#include "platform/Process.h"

#include "base/Poll.h"
#include "platform/SystemLog.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string_view>

namespace Qiv {
namespace {

sigset_t SignalSet(std::initializer_list<int> signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals)
        sigaddset(&set, signal);
    return set;
}

void ReapChildren()
{
    int status = 0;
    for (pid_t child; (child = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        if (status != 0)
            SystemLog(Severity::Warning, "process %d ended with wait status 0x%x", child, status);
    }
}

} // namespace

std::error_code StartProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                             CFd* process)
{
    std::vector<char*> arguments;
    for (const std::string& word : command)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    // Ours come first, but not where the child gets a value of its own.
    const auto isReplaced = [&](std::string_view ours) {
        return std::ranges::any_of(environment, [&](std::string_view given) {
            const size_t name = given.find('=') + 1;
            return ours.substr(0, name) == given.substr(0, name);
        });
    };
    std::vector<char*> variables;
    for (char** variable = environ; *variable; ++variable) {
        if (!isReplaced(*variable))
            variables.push_back(*variable);
    }
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);

    // The child must not inherit the signals that we block.
    const sigset_t none = SignalSet({});
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int error = ::posix_spawnp(&child, arguments[0], nullptr, &attributes, arguments.data(), variables.data());
    posix_spawnattr_destroy(&attributes);
    // The child has only just begun, so it has not ended and been reaped, and its number is not yet another's.
    if (!error && process)
        process->Reset(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    return {error, std::generic_category()};
}

bool SignalProcess(const CFd& process, int signal)
{
    return process && ::syscall(SYS_pidfd_send_signal, process.Get(), signal, nullptr, 0) == 0;
}

bool HasEnded(const CFd& process)
{
    pollfd ended{process.Get(), POLLIN, 0};
    return !process || ::poll(&ended, 1, 0) != 0;
}

// Left alone, glibc raises this limit to the largest block freed so far. Each thread's arena then keeps such a block
// for good: over a megabyte for every AAC encoder that a player once had there.
void ReturnFreedMemory()
{
    constexpr int kLargeBlock = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

CSignalWatch::CSignalWatch()
{
    const sigset_t watched = SignalSet({SIGINT, SIGTERM, SIGCHLD, SIGPIPE});
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    m_signals.Reset(::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK));
}

void CSignalWatch::Start(std::function<void()> onQuit, std::function<void()> onReaped)
{
    m_thread.Start("signals",
                   [this, quit = std::move(onQuit), reaped = std::move(onReaped)](const std::stop_token& stop) {
                       while (WaitReadable(m_signals.Get(), stop) == PollResult::Ready) {
                           signalfd_siginfo signal{};
                           if (::read(m_signals.Get(), &signal, sizeof signal) != sizeof signal)
                               continue;
                           if (signal.ssi_signo == SIGCHLD) {
                               ReapChildren();
                               if (reaped)
                                   reaped();
                           } else if (signal.ssi_signo != SIGPIPE)
                               quit();
                       }
                   });
}

} // namespace Qiv
