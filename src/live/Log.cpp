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

void CCountedLine::Note()
{
    ++m_counted;
    if (Clock::now() >= m_writtenAt + kPeriod)
        WriteIfDue();
}

void CCountedLine::WriteIfDue()
{
    const Deadline now = Clock::now();
    if (m_counted == 0 || now < m_writtenAt + kPeriod)
        return;
    if (m_counted == 1)
        Log("%s", m_text);
    else
        Log("%s: %llu times since the last such line", m_text, m_counted);
    m_counted = 0;
    m_writtenAt = now;
}

void Write(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        SystemLog(Severity::Warning, "%s", line.c_str());
}

} // namespace Qiv::Live
