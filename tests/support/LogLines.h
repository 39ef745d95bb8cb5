// Reading the SDK's log as a program that keeps it would.
#pragma once

#include "qiv/sdk.h"

#include <gtest/gtest.h>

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

// While it lives, the SDK's log goes to `path` up to `level`, and not to the program's output.
class CSdkLogFile {
public:
    CSdkLogFile(const std::string& path, int level)
    {
        testing::internal::CaptureStdout();
        QivSdk_SetLogPath(path.c_str(), 1);
        QivSdk_SetLogLevel(level);
    }
    ~CSdkLogFile()
    {
        QivSdk_SetLogLevel(0);
        QivSdk_SetLogPath("", 0);
        testing::internal::GetCapturedStdout();
    }
    CSdkLogFile(const CSdkLogFile&) = delete;
    CSdkLogFile& operator=(const CSdkLogFile&) = delete;
};

} // namespace Qiv::Test
