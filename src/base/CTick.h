#pragma once

#include "base/Clock.h"

#include <cstdint>

namespace QivSdk {

// The SDK's unit of time: every time-out of its interface is a number of ticks.
using Ticks = std::chrono::duration<int64_t, std::centi>;

// Counts the ticks for which the SDK has been running. It reads Qiv::Clock, so it needs no thread and never drifts.
class CTick {
public:
    // Starts the count, or lets it go on from where ReleaseInstance held it.
    static CTick* GetInstance();
    static void ReleaseInstance();

    static uint64_t GetTickCount();

    // When a wait of `ticks` that begins now expires. A time-out of 0 or less lasts until the next tick.
    static Qiv::Deadline DeadlineAfter(int64_t ticks);

    static void Delay(int milliseconds);

private:
    CTick() = default;
};

} // namespace QivSdk
