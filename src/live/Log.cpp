#include "live/Log.h"

#include "base/Text.h"

#include <cstdarg>

namespace Qiv::Live {

namespace {

thread_local CHeldLines* t_pHeld = nullptr;

} // namespace

void Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string line = FormatV(format, arguments);
    va_end(arguments);
    if (t_pHeld)
        t_pHeld->Add(std::move(line));
    else
        SystemLog(Severity::Warning, "%s", line.c_str());
}

CHeldLines::CHeldLines() : m_pOuter(std::exchange(t_pHeld, this)) {}

CHeldLines::~CHeldLines()
{
    t_pHeld = m_pOuter;
}

void Write(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        SystemLog(Severity::Warning, "%s", line.c_str());
}

} // namespace Qiv::Live
