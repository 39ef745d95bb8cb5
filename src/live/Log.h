#pragma once

#include "base/Clock.h"
#include "platform/SystemLog.h"

#include <string>
#include <utility>
#include <vector>

namespace Qiv::Live {

// The live server's lines go to the system log as warnings. None is written for each frame.
[[gnu::format(printf, 1, 2)]] void Log(const char* format, ...);

// While one lives on a thread, the lines that the thread logs are kept in it instead of written. The log can wait, and
// the SDK's receiving thread must not: it leaves its lines to a thread of the player's to write.
class CHeldLines {
public:
    CHeldLines();
    ~CHeldLines();
    CHeldLines(const CHeldLines&) = delete;
    CHeldLines& operator=(const CHeldLines&) = delete;

    void Add(std::string line) { m_lines.push_back(std::move(line)); }
    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    CHeldLines* const m_pOuter;
    std::vector<std::string> m_lines;
};

// A line that a flood would write for each connection. The first is written at once; those that follow within a second
// of the last one written are counted, and their number is written when that second is over: one line a second at most.
class CCountedLine {
public:
    static constexpr Clock::duration kPeriod = std::chrono::seconds(1);

    explicit CCountedLine(const char* text) : m_text(text) {}

    void Note();
    // When the count waits to be written, or kNever.
    Deadline Due() const { return m_counted > 0 ? m_writtenAt + kPeriod : kNever; }
    // Writes the count once it is due.
    void WriteIfDue();

private:
    const char* m_text;
    Deadline m_writtenAt = Deadline::min();
    unsigned long long m_counted = 0;
};

// Writes lines that were held.
void Write(const std::vector<std::string>& lines);

} // namespace Qiv::Live

#define LIVE_LOG(...) ::Qiv::Live::Log(__VA_ARGS__)
