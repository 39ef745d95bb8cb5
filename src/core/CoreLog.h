// The core's diary, "IPCWARNING.log" in the data folder. All cores append to the same file.
#pragma once

// Logs one step of the calling function, printf-style, to the system log and to the diary. Never give it a password.
#define CORE_LOG(...) Qiv::LogStep(__LINE__, __func__, __VA_ARGS__)
// The same under the name of the function for which a helper logs its steps.
#define CORE_LOG_FOR(function, ...) Qiv::LogStep(__LINE__, function, __VA_ARGS__)

// Appends one line to the diary. Returns 0, or the errno for which the line was dropped.
int NoticeLog(int line, const char* function, const char* text);

// Deletes a diary that has reached 11 MiB.
void FileHandle();

// Milliseconds of processor time that the process has used. It stands still while all threads sleep.
unsigned long GetTickCount();

namespace Qiv {

[[gnu::format(printf, 3, 4)]] int LogStep(int line, const char* function, const char* format, ...);

} // namespace Qiv
