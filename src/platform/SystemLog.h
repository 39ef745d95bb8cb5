#pragma once

namespace Qiv {

// One informational line in the operating system's log.
[[gnu::format(printf, 1, 2)]] void SystemLog(const char* format, ...);

} // namespace Qiv
