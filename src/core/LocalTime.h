#pragma once

#include <ctime>
#include <string>

namespace Qiv {

// The local date and time now, in a pattern of strftime.
[[gnu::format(strftime, 1, 0)]] inline std::string LocalTimeText(const char* pattern)
{
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    char text[64];
    return {text, std::strftime(text, sizeof text, pattern, &fields)};
}

} // namespace Qiv
