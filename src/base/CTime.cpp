#include "base/CTime.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <random>

namespace QivSdk {

using namespace std::chrono;

uint64_t CTime::GetUTCTime_Ms()
{
    return floor<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint64_t CTime::GetLocalTime_Ms()
{
    return GetUTCTime_Ms() + milliseconds(seconds(GetTimeZone())).count();
}

uint32_t CTime::GetUTCTime_S()
{
    return static_cast<uint32_t>(system_clock::to_time_t(system_clock::now()));
}

uint32_t CTime::GetLocalTime_S()
{
    return UTC2Localtime(GetUTCTime_S());
}

uint32_t CTime::UTC2Localtime(uint32_t seconds)
{
    return seconds + GetTimeZone();
}

uint32_t CTime::Localtime2UTC(uint32_t seconds)
{
    return seconds - GetTimeZone();
}

int CTime::GetTimeZone()
{
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<int>(local.tm_gmtoff);
}

uint32_t CTime::GetGroupIdTime()
{
    const auto sinceMidnight = static_cast<uint32_t>(GetLocalTime_Ms() % milliseconds(days(1)).count());
    return sinceMidnight + std::random_device()() + getpid();
}

} // namespace QivSdk
