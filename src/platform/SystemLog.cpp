#include "platform/SystemLog.h"

#include <syslog.h>

#include <cstdarg>

namespace Qiv {

void SystemLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsyslog(LOG_INFO, format, arguments);
    va_end(arguments);
}

} // namespace Qiv
