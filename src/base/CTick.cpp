#include "base/CTick.h"

#include "base/CCondition.h"
#include "base/Locks.h"

#include <algorithm>

namespace QivSdk {
namespace {

constinit std::mutex g_mutex;
constinit Qiv::Clock::duration g_earlierRuns{};
constinit std::optional<Qiv::Clock::time_point> g_runningSince;

Qiv::Clock::duration TimeRun()
{
    return g_runningSince ? g_earlierRuns + (Qiv::Clock::now() - *g_runningSince) : g_earlierRuns;
}

} // namespace

CTick* CTick::GetInstance()
{
    static CTick instance;
    CAutoLock lock(g_mutex);
    if (!g_runningSince)
        g_runningSince = Qiv::Clock::now();
    return &instance;
}

void CTick::ReleaseInstance()
{
    CAutoLock lock(g_mutex);
    g_earlierRuns = TimeRun();
    g_runningSince.reset();
}

uint64_t CTick::GetTickCount()
{
    CAutoLock lock(g_mutex);
    return std::chrono::floor<Ticks>(TimeRun()).count();
}

Qiv::Deadline CTick::DeadlineAfter(int64_t ticks)
{
    return Qiv::After(Ticks(std::clamp<int64_t>(ticks, 0, UINT32_MAX) + 1));
}

void CTick::Delay(int milliseconds)
{
    Qiv::PauseUntil({}, Qiv::After(std::chrono::milliseconds(milliseconds)));
}

} // namespace QivSdk
