#include "platform/SystemLog.h"

#include "base/Text.h"

#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace Qiv {

namespace {

void Log(int priority, const char* format, va_list arguments)
{
    syslog(priority, "%s", LogText(FormatV(format, arguments)).c_str());
}

} // namespace

void SystemLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Log(LOG_INFO, format, arguments);
    va_end(arguments);
}

void SystemLog(Severity severity, const char* format, ...)
{
    constexpr int kPriorities[] = {LOG_INFO, LOG_WARNING, LOG_ERR};
    va_list arguments;
    va_start(arguments, format);
    Log(kPriorities[static_cast<int>(severity)], format, arguments);
    va_end(arguments);
}

void NSLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Log(LOG_DEBUG, format, arguments);
    va_end(arguments);
}

void Complain(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, LogText(FormatV(format, arguments)).c_str());
    va_end(arguments);
}

} // namespace Qiv
