#pragma once

#include "base/Clock.h"

#include <map>
#include <mutex>
#include <source_location>
#include <string>

namespace QivSdk::Protocol {

// Keeps a line that comes over and over from filling the log. A line is written the first time; while it keeps coming
// it is written again at most every kPeriod, with the number of times it came meanwhile. That number is written too
// when the run ends: when a line comes that was not coming before, and when the guard goes. Any thread may call Say.
class CRepeatGuard {
public:
    static constexpr auto kPeriod = std::chrono::seconds(5);

    CRepeatGuard() = default;
    ~CRepeatGuard();
    CRepeatGuard(const CRepeatGuard&) = delete;
    CRepeatGuard& operator=(const CRepeatGuard&) = delete;

    void Say(int level, const std::source_location& where, const std::string& text);

private:
    struct Run {
        int level;
        std::source_location where;
        Qiv::Deadline written; // when the line was last written
        Qiv::Deadline last;    // when it last came
        int held = 0;          // the times it came since it was written
    };

    // Each needs m_mutex held.
    void WriteHeld(Qiv::Deadline now);
    static void Write(const std::string& text, const Run& run, const char* suffix);

    std::mutex m_mutex;
    std::map<std::string, Run> m_runs;
};

} // namespace QivSdk::Protocol
