#include "platform/Process.h"

#include "base/Poll.h"
#include "base/Text.h"
#include "platform/SystemLog.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

void ReapChildren(const std::function<void(int pid)>& reaped)
{
    int status = 0;
    for (pid_t child; (child = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        if (status != 0)
            SystemLog(Severity::Warning, "process %d ended with wait status 0x%x", child, status);
        if (reaped)
            reaped(child);
    }
}

// Where execvp would look for the program.
std::vector<std::string> PlacesOf(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return {program};
    std::vector<std::string> places;
    const char* const path = std::getenv("PATH");
    for (const std::string_view folder : Split(path ? path : "/bin:/usr/bin", ':')) {
        if (!program.empty())
            places.push_back(std::string(folder.empty() ? "." : folder) + "/" + program);
    }
    return places;
}

// All that the child of SpawnWithHandle needs, made before it exists.
struct SpawnPlan {
    const char* const* places; // null-terminated
    char* const* arguments;
    char* const* variables;
    int errorPipe; // takes the reason why no program could be run
};

// A signal's action as the kernel takes it. All zero is the default action.
struct KernelAction {
    uintptr_t handler;
    unsigned long flags;
    uintptr_t restorer;
    uint64_t mask;
};

// The first fields of the kernel's clone_args, all that a call of the first version passes.
struct CloneArguments {
    uint64_t flags;
    uint64_t pidfd;
    uint64_t childTid;
    uint64_t parentTid;
    uint64_t exitSignal;
    uint64_t stack;
    uint64_t stackSize;
    uint64_t tls;
};

// Starts the child with its handle, which the kernel makes with it, and returns its number, or -1 with errno. With
// CLONE_VFORK we go on only once the child runs the program or has given up, as posix_spawn does.
// Where clone3 is refused, for whatever reason (a kernel before it, or a container's filter that answers EPERM, which
// also fails glibc's posix_spawn), the older clone makes the same child with the same handle.
// The child is a copy of a process whose other threads may hold any lock, its allocator's or a sanitizer's: until it
// runs the program it makes system calls alone, and nothing here is watched by a sanitizer.
__attribute__((no_sanitize("address", "thread", "undefined"))) long CloneWithHandle(const SpawnPlan& plan, int* handle)
{
    CloneArguments clone{};
    clone.flags = CLONE_PIDFD | CLONE_VFORK;
    clone.pidfd = reinterpret_cast<uintptr_t>(handle);
    clone.exitSignal = SIGCHLD;
    long pid = ::syscall(SYS_clone3, &clone, sizeof clone);
    if (pid < 0) {
        // No stack of its own: without CLONE_VM the child has a copy of ours, as after fork.
        pid = ::syscall(SYS_clone, CLONE_PIDFD | CLONE_VFORK | SIGCHLD, nullptr, handle, nullptr, nullptr);
    }
    if (pid != 0)
        return pid;

    // The child runs no handler of ours, and blocks nothing that we block.
    for (int signal = 1; signal < _NSIG; ++signal) {
        KernelAction action{};
        if (::syscall(SYS_rt_sigaction, signal, nullptr, &action, sizeof action.mask) == 0 &&
            action.handler != reinterpret_cast<uintptr_t>(SIG_DFL) &&
            action.handler != reinterpret_cast<uintptr_t>(SIG_IGN)) {
            const KernelAction reset{};
            ::syscall(SYS_rt_sigaction, signal, &reset, nullptr, sizeof reset.mask);
        }
    }
    const uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

    // As execvp does: a place without the program is passed by, one that has it but cannot run it is remembered.
    int error = ENOENT;
    for (const char* const* place = plan.places; *place; ++place) {
        ::syscall(SYS_execve, *place, plan.arguments, plan.variables);
        if (errno == EACCES)
            error = EACCES;
        else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    ::syscall(SYS_write, plan.errorPipe, &error, sizeof error);
    ::syscall(SYS_exit_group, 127);
    return -1;
}

// As posix_spawnp, but with a handle that exists from the child's first moment, so that there is no moment in which
// its number could have been reaped and given to another.
// `started` tells whether a child came to be, whatever the result: one that could run nothing has.
std::error_code SpawnWithHandle(const std::string& program, char* const* arguments, char* const* variables,
                                ChildProcess& child, bool& started)
{
    started = false;
    const std::vector<std::string> places = PlacesOf(program);
    std::vector<const char*> placeTexts;
    placeTexts.reserve(places.size() + 1);
    for (const std::string& place : places)
        placeTexts.push_back(place.c_str());
    placeTexts.push_back(nullptr);

    // Running the program closes the child's end; one that runs none writes why before it ends.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {errno, std::generic_category()};
    const CFd reading(ends[0]);
    CFd writing(ends[1]);
    const SpawnPlan plan{
        .places = placeTexts.data(), .arguments = arguments, .variables = variables, .errorPipe = writing.Get()};
    int handle = -1;
    const long pid = CloneWithHandle(plan, &handle);
    if (pid < 0)
        return {errno, std::generic_category()};
    started = true;
    CFd owned(handle);
    writing.Reset();
    // A child that could run nothing has ended, and the watch reaps it.
    if (int error = 0; ::read(reading.Get(), &error, sizeof error) == sizeof error)
        return {error, std::generic_category()};
    child.pid = static_cast<int>(pid);
    child.handle = std::move(owned);
    return {};
}

} // namespace

std::error_code StartProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                             ChildProcess* child)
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

    if (child) {
        bool started = false;
        const std::error_code error =
            SpawnWithHandle(command.at(0), arguments.data(), variables.data(), *child, started);
        // Where no child came to be, posix_spawnp tries its own way: out of descriptors there can be no handle, but
        // there may well be a process, which goes without one. A child that came to be and ran nothing has failed.
        if (!error || started)
            return error;
    }

    // The child must not inherit the signals that we block.
    const sigset_t none = SignalSet({});
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, arguments[0], nullptr, &attributes, arguments.data(), variables.data());
    posix_spawnattr_destroy(&attributes);
    if (!error && child)
        child->pid = pid;
    return {error, std::generic_category()};
}

bool SignalProcess(const CFd& handle, int signal)
{
    return handle && ::syscall(SYS_pidfd_send_signal, handle.Get(), signal, nullptr, 0) == 0;
}

bool HasEnded(const CFd& handle)
{
    pollfd ended{handle.Get(), POLLIN, 0};
    return !handle || ::poll(&ended, 1, 0) != 0;
}

bool IsUnreaped(int pid)
{
    siginfo_t state{};
    return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &state, WEXITED | WNOHANG | WNOWAIT) == 0;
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

void CSignalWatch::Start(std::function<void()> onQuit, std::function<void(int pid)> onReaped)
{
    m_thread.Start("signals",
                   [this, quit = std::move(onQuit), reaped = std::move(onReaped)](const std::stop_token& stop) {
                       while (WaitReadable(m_signals.Get(), stop) == PollResult::Ready) {
                           signalfd_siginfo signal{};
                           if (::read(m_signals.Get(), &signal, sizeof signal) != sizeof signal)
                               continue;
                           if (signal.ssi_signo == SIGCHLD) {
                               ReapChildren(reaped);
                           } else if (signal.ssi_signo != SIGPIPE)
                               quit();
                       }
                   });
}

} // namespace Qiv
