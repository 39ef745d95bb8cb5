#include "sdk/net/ConnectionReport.h"

#include "base/CQivLog.h"
#include "base/Clock.h"
#include "base/Text.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace QivSdk {
namespace {

constexpr auto kRepeatPeriod = std::chrono::seconds(5);

std::atomic<uint64_t> g_connectionsMade = 0;

struct Listener {
    std::mutex mutex;
    std::function<void(const std::string&)> call;
    std::string last;
    Qiv::Clock::time_point told;
    int repeats = 0;
};

// Never destroyed: a thread that the process leaves behind at its exit may still report.
Listener& TheListener()
{
    static auto* listener = new Listener;
    return *listener;
}

} // namespace

void ReportConnectionFailure(const std::string& reason)
{
    QIV_LOG_ERROR("%s", reason.c_str());

    Listener& listener = TheListener();
    std::lock_guard lock(listener.mutex);
    if (!listener.call)
        return;
    const auto now = Qiv::Clock::now();
    if (reason == listener.last && now < listener.told + kRepeatPeriod) {
        ++listener.repeats;
        return;
    }
    const bool again = reason == listener.last && listener.repeats > 0;
    listener.call(again ? reason + Qiv::Format(" (%d more times since)", listener.repeats) : reason);
    listener.last = reason;
    listener.told = now;
    listener.repeats = 0;
}

void ReportConnectionMade()
{
    g_connectionsMade.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ConnectionsMade()
{
    return g_connectionsMade.load(std::memory_order_relaxed);
}

void SetConnectionFailureListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard lock(TheListener().mutex);
    TheListener().call = std::move(listener);
    TheListener().last.clear();
}

} // namespace QivSdk
