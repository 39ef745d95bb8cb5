#pragma once

namespace Qiv {

enum class Severity { Info, Warning, Error };

// One line in the operating system's log, informational unless said otherwise.
[[gnu::format(printf, 1, 2)]] void SystemLog(const char* format, ...);
[[gnu::format(printf, 2, 3)]] void SystemLog(Severity severity, const char* format, ...);

// One line in the log for developers: the system log at its debug level, which is normally not kept.
[[gnu::format(printf, 1, 2)]] void NSLog(const char* format, ...);

// One line for whoever started the program: on standard error, after the program's name.
[[gnu::format(printf, 1, 2)]] void Complain(const char* format, ...);

} // namespace Qiv
