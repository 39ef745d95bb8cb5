#include "platform/Process.h"

#include "base/Poll.h"
#include "platform/SystemLog.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>

#include <csignal>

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

std::error_code StartProcess(const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    for (const std::string& word : command)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);

    // The child must not inherit the signals that we block.
    const sigset_t none = SignalSet({});
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int error = ::posix_spawnp(&child, arguments[0], nullptr, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return {error, std::generic_category()};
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

void CSignalWatch::Start(std::function<void()> onQuit)
{
    m_thread.Start("signals", [this, quit = std::move(onQuit)](const std::stop_token& stop) {
        while (WaitReadable(m_signals.Get(), stop) == PollResult::Ready) {
            signalfd_siginfo signal{};
            if (::read(m_signals.Get(), &signal, sizeof signal) != sizeof signal)
                continue;
            if (signal.ssi_signo == SIGCHLD)
                ReapChildren();
            else if (signal.ssi_signo != SIGPIPE)
                quit();
        }
    });
}

} // namespace Qiv
