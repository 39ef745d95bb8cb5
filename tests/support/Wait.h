#pragma once

#include <chrono>
#include <thread>

namespace Qiv::Test {

// A sanitizer's build runs many times slower: what such a test judges of time tells of the machine, and a test that
// runs many cases runs fewer there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Long enough for a loaded machine under a sanitizer. Only a failing test waits this long.
inline constexpr std::chrono::seconds kPatience{30};

// True as soon as `condition` holds, false when it still does not after `limit` of real time.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace Qiv::Test
