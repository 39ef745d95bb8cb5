// Reading the SDK's log as a program that keeps it would.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace Qiv::Test {

// How often a log tells of a line: the lines that hold `text`, and the times they say it came, each line once and the
// number of more times that it counts besides.
struct Told {
    int lines = 0;
    int times = 0;
};

inline Told TimesTold(std::string_view log, std::string_view text)
{
    constexpr std::string_view kCount = " (";
    Told told;
    std::istringstream lines{std::string(log)};
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(text);
        if (at == std::string::npos)
            continue;
        ++told.lines;
        ++told.times;
        const size_t count = line.find(kCount, at + text.size());
        if (count != std::string::npos && line.find(" more times", count) != std::string::npos)
            told.times += std::atoi(line.c_str() + count + kCount.size());
    }
    return told;
}

} // namespace Qiv::Test
