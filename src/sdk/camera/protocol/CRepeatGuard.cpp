#include "sdk/camera/protocol/CRepeatGuard.h"

#include "base/CQivLog.h"
#include "base/Text.h"

namespace QivSdk::Protocol {
namespace {

// Beyond it the lines of a set-up no longer repeat: their texts change each time.
constexpr size_t kMostLines = 64;

} // namespace

CRepeatGuard::~CRepeatGuard()
{
    std::lock_guard lock(m_mutex);
    WriteHeld(Qiv::Clock::now());
}

void CRepeatGuard::Say(int level, const std::source_location& where, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    const Qiv::Deadline now = Qiv::Clock::now();
    if (const auto found = m_runs.find(text); found != m_runs.end()) {
        Run& run = found->second;
        run.last = now;
        if (now < run.written + kPeriod) {
            ++run.held;
            return;
        }
        Write(text, run, run.held ? Qiv::Format(" (%d more times since)", run.held).c_str() : "");
        run.written = now;
        run.held = 0;
        return;
    }

    // Something else happens: the lines that repeated before it end their runs here.
    WriteHeld(now);
    if (m_runs.size() >= kMostLines)
        m_runs.clear();
    const Run& run = m_runs.emplace(text, Run{level, where, now, now}).first->second;
    Write(text, run, "");
}

void CRepeatGuard::WriteHeld(Qiv::Deadline now)
{
    for (auto& [text, run] : m_runs) {
        if (run.held == 0)
            continue;
        const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(now - run.last);
        Write(text, run,
              Qiv::Format(" (%d more times since, the last %lld ms ago)", run.held, static_cast<long long>(ago.count()))
                  .c_str());
        run.written = now;
        run.held = 0;
    }
}

// A count goes on the line itself, not after the carriage return or line feed that some texts end with.
void CRepeatGuard::Write(const std::string& text, const Run& run, const char* suffix)
{
    if (!*suffix) {
        QIV_LOG_AT(run.level, run.where, "%s", text.c_str());
        return;
    }
    const size_t end = text.find_last_not_of("\r\n");
    const std::string line = text.substr(0, end == std::string::npos ? 0 : end + 1);
    QIV_LOG_AT(run.level, run.where, "%s%s", line.c_str(), suffix);
}

} // namespace QivSdk::Protocol
