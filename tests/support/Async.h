// Calls that block, run beside the test.
#pragma once

#include "base/Clock.h"

#include <future>

namespace Qiv::Test {

template <class Call>
auto Start(Call call)
{
    return std::async(std::launch::async, call);
}

// Whether the call is still running a moment later, by when it has most likely begun to wait.
template <class T>
bool IsStalled(const std::future<T>& call)
{
    return call.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

// Lets time fly until the call has returned.
template <class T>
T RunOutOfTime(std::future<T> call)
{
    while (call.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout)
        Clock::Advance(std::chrono::seconds(1));
    return call.get();
}

} // namespace Qiv::Test
