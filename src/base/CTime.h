#pragma once

#include <cstdint>

namespace QivSdk {

// The wall clock, counted from 1970. Never use it for a time-out: it can jump.
class CTime {
public:
    static uint64_t GetUTCTime_Ms();
    static uint64_t GetLocalTime_Ms();
    static uint32_t GetUTCTime_S();
    static uint32_t GetLocalTime_S();
    static uint32_t UTC2Localtime(uint32_t seconds);
    static uint32_t Localtime2UTC(uint32_t seconds);

    // The local zone's present offset in seconds, positive east of Greenwich.
    static int GetTimeZone();

    // A number by which a camera tells this session from others.
    static uint32_t GetGroupIdTime();
};

} // namespace QivSdk
