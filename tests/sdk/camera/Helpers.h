#pragma once

#include "base/Clock.h"
#include "support/Async.h"
#include "support/SdkSession.h"

namespace Qiv::Test {

using namespace std::chrono_literals;

using Numbers = std::vector<int>;

inline Numbers Words(ByteView bytes)
{
    Numbers words;
    for (CByteReader reader(bytes); reader.Remaining() >= 4;)
        words.push_back(reader.I32Le());
    return words;
}

inline bool Contains(std::string_view text, std::string_view piece)
{
    return text.find(piece) != std::string_view::npos;
}

inline std::string Failed(int result)
{
    return "failed: " + std::to_string(result);
}

inline int StateOf(QIVHANDLE handle)
{
    QIVHANDLE_STATE state = -1;
    QivSdk_CheckHandle(handle, &state);
    return state;
}

// The ids of the events that are queued now.
inline Numbers TakeEventIds(QIVHANDLE handle)
{
    Numbers ids;
    QIVEVET_DATA event;
    for (int misses = 0; misses < 10;) // an event without data looks like an empty queue
        QivSdk_GetEvent(handle, &event) == QIVCMDRET_OK ? ids.push_back(event.id) : void(++misses);
    return ids;
}

// Moves the clock on in small steps until the condition holds, so that heartbeats are still answered in between.
template <class Condition>
bool AdvanceUntil(Condition condition)
{
    return WaitUntil([&] {
        if (condition())
            return true;
        Clock::Advance(100ms);
        return false;
    });
}

} // namespace Qiv::Test
