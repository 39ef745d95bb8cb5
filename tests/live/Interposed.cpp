/*
 * Defining send and syslog in the test program makes calls that the dynamic linker resolves by
 * name land here first, and each is then passed on to the next definition in load order. A send
 * waits for as long as SlowedBy draws, then meets the byte limit; both syslog entry points go
 * through Note, which keeps the line before writing it. The settings and the kept lines are shared
 * by all threads, while the two counters are per thread and never reset.
 */
#include "Interposed.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <random>

namespace Qiv::Test {
namespace {

std::atomic<uint16_t> g_limitedPort = 0;
std::atomic<size_t> g_limit = 0;
thread_local size_t t_tried = 0;

std::mutex g_slowMutex;
const char* g_slowThread = nullptr;
int g_slowestMs = 0;
std::mt19937_64 g_slowRandom;

// How long a send on this thread waits first.
std::chrono::microseconds SlowedBy()
{
    // The lock covers the generator too, since each draw changes its state; it is released before
    // send sleeps.
    const std::scoped_lock lock(g_slowMutex);
    char name[16] = {};
    if (!g_slowThread || pthread_getname_np(pthread_self(), name, sizeof name) != 0 ||
        std::strcmp(name, g_slowThread) != 0)
        return {};
    // Drawn in microseconds, both ends included: a longest wait of 60 ms gives 0 to 60000.
    return std::chrono::microseconds(std::uniform_int_distribution<int>(0, g_slowestMs * 1000)(g_slowRandom));
}

std::mutex g_linesMutex;
std::vector<LogLine> g_lines;
thread_local size_t t_lines = 0;

template <class Function>
Function Next(const char* name)
{
    // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse without end.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool IsLimited(int fd)
{
    const uint16_t port = g_limitedPort;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    return port != 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
           peer.sin_family == AF_INET && ntohs(peer.sin_port) == port;
}

void Note(int priority, const char* format, va_list arguments)
{
    // Measuring uses up a va_list, so it works on a copy and leaves the arguments for the second
    // pass.
    va_list copy;
    va_copy(copy, arguments);
    std::string text(std::max(0, std::vsnprintf(nullptr, 0, format, copy)), '\0');
    va_end(copy);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    {
        const std::scoped_lock lock(g_linesMutex);
        g_lines.push_back({std::this_thread::get_id(), text});
    }
    ++t_lines;
    using Syslog = void (*)(int, const char*, ...);
    static const auto real = Next<Syslog>("syslog");
    // Passed through "%s", as a percent sign in the finished text would otherwise be read as a
    // format.
    real(priority, "%s", text.c_str());
}

} // namespace

CSendLimit::CSendLimit(uint16_t peerPort, size_t bytes)
{
    // The limit goes first because a nonzero port switches it on: a send that sees the port sees
    // its limit too.
    g_limit = bytes;
    g_limitedPort = peerPort;
}

CSendLimit::~CSendLimit()
{
    g_limitedPort = 0;
}

size_t CSendLimit::TriedOnThisThread()
{
    return t_tried;
}

CSlowSends::CSlowSends(const char* threadName, int longestMs, uint64_t seed)
{
    const std::scoped_lock lock(g_slowMutex);
    // Only the pointer is kept, so the name must outlive this object.
    g_slowThread = threadName;
    g_slowestMs = longestMs;
    g_slowRandom.seed(seed);
}

CSlowSends::~CSlowSends()
{
    const std::scoped_lock lock(g_slowMutex);
    g_slowThread = nullptr;
}

std::vector<LogLine> LogLines()
{
    const std::scoped_lock lock(g_linesMutex);
    return g_lines;
}

size_t LogLinesOfThisThread()
{
    return t_lines;
}

} // namespace Qiv::Test

using namespace Qiv::Test;

extern "C" ssize_t send(int fd, const void* data, size_t size, int flags)
{
    using Send = ssize_t (*)(int, const void*, size_t, int);
    static const auto real = Next<Send>("send");
    if (const std::chrono::microseconds wait = SlowedBy(); wait.count() > 0)
        std::this_thread::sleep_for(wait);
    if (size > 0 && IsLimited(fd)) {
        ++t_tried;
        // With a limit of 1000, a send of 4096 bytes passes on 1000, and the caller sees a partial
        // send.
        size = std::min<size_t>(size, g_limit);
        if (size == 0) {
            errno = EAGAIN;
            return -1;
        }
    }
    return real(fd, data, size, flags);
}

// The program's own calls of syslog, which the plain build makes through the checking variant.
extern "C" void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Note(priority, format, arguments);
    va_end(arguments);
}

extern "C" void __syslog_chk(int priority, int /*flag*/, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Note(priority, format, arguments);
    va_end(arguments);
}
