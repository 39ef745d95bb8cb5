#pragma once

#include "base/Bytes.h"
#include "base/Clock.h"

#include <chrono>

namespace Qiv::IdLink {

using namespace std::chrono_literals;

using Millis = std::chrono::milliseconds;
using Time = Clock::time_point;

// The time as messages carry it: milliseconds that wrap.
inline uint32_t WireMillis()
{
    return static_cast<uint32_t>(std::chrono::duration_cast<Millis>(Clock::now().time_since_epoch()).count());
}

// The end of a wait for which 0 means no limit.
inline Time DeadlineOrNever(int64_t ms)
{
    return ms > 0 ? After(Millis(ms)) : kNever;
}

} // namespace Qiv::IdLink
