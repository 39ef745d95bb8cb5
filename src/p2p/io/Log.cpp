#include "p2p/io/Log.h"

#include "base/Text.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace Qiv::P2p {
namespace {

constinit std::atomic<int> g_level = 0;
constinit std::atomic<p2p_log_cb> g_sink = nullptr;

} // namespace

void SetLogLevel(int level)
{
    g_level = level;
}

void SetLogSink(p2p_log_cb sink)
{
    g_sink = sink;
}

bool IsLogged(LogLevel level)
{
    return level <= g_level.load(std::memory_order_relaxed);
}

void WriteLog(const char* sender, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = LogText(FormatV(format, arguments));
    va_end(arguments);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const std::string line = Format("%02d:%02d:%02d.%03ld %14s  %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                                    now.tv_nsec / 1'000'000, sender, text.c_str());

    // A program that takes the lines decides where they go: the start is told before it can lower the level, and
    // would otherwise land among the program's own output.
    if (const p2p_log_cb sink = g_sink) {
        sink(line.c_str(), static_cast<int>(line.size()));
    } else {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

} // namespace Qiv::P2p
