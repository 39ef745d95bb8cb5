// The judge of players, fed what a connection shows each time it is looked at.
#include "live/CStallJudge.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace Qiv::Live {
namespace {

using namespace std::chrono_literals;
using Sample = CStallJudge::Sample;

// What the connection shows at `at` since the stream started, from which the figures below are made.
using Connection = std::function<Sample(Clock::duration at)>;

// When the judge first finds that the player takes nothing, within a minute of the stream's start.
std::optional<Clock::duration> Verdict(const Connection& connection)
{
    const Deadline start = Clock::now();
    const auto sample = [&](Clock::duration at) {
        Sample s = connection(at);
        s.at = start + at;
        return s;
    };
    CStallJudge judge;
    judge.Start(sample(0s));
    while (judge.Next() - start <= 60s) {
        const Clock::duration at = judge.Next() - start;
        if (judge.TakesNothing(sample(at)))
            return at;
    }
    return std::nullopt;
}

uint64_t Ms(Clock::duration at)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at).count());
}

// A camera that puts 500 KB/s of pictures and 3 KB/s of sound; the player's stream began at once.
Sample Streaming(Clock::duration at)
{
    return {.ours = Ms(at) * 500, .others = Ms(at) * 3, .begun = true};
}

// A player that reads 16 KiB every 4 s, its sends waiting for room all along.
Sample Trickle(Clock::duration at)
{
    Sample s = Streaming(at);
    s.taken = 300'000 + Ms(at) / 4000 * 16384;
    s.waiting = 200'000;
    s.waits = Ms(at) / 40;
    s.waitsNow = true;
    return s;
}

TEST(LiveStallJudge, FindsThePlayersThatTakeNothingOrATrickleAndNoOther)
{
    struct Case {
        const char* what;
        Connection connection;
        std::optional<Clock::duration> earliest; // nothing: kept for the whole minute
        Clock::duration latest = 0s;
    };
    const Case cases[] = {
        {"a player that stops reading after 10 s, once its buffers are full",
         [](Clock::duration at) {
             Sample s = Streaming(at);
             s.taken = Ms(std::min<Clock::duration>(at, 10s)) * 500;
             s.waiting = 200'000;
             s.waits = Ms(at);
             s.waitsNow = at > 10s;
             return s;
         },
         14s, 15s + CStallJudge::kEvery},
        {"a player that reads 16 KiB every 4 s, its sends waiting for room all along", Trickle, 5s,
         5s + CStallJudge::kEvery},
        {"a player that reads 16 KiB every 4 s and asks for its stream again every 3 s, each begun a second later",
         [](Clock::duration at) {
             Sample s = Trickle(at);
             s.begun = Ms(at) % 3000 >= 1000;
             return s;
         },
         5s, 5s + CStallJudge::kEvery},
        {"a far player that keeps up, whose sends often wait",
         [](Clock::duration at) {
             Sample s = Streaming(at);
             s.taken = Ms(at) * 500 - std::min<uint64_t>(Ms(at) * 500, 50'000);
             s.waiting = 50'000;
             s.waits = Ms(at) / 40;
             s.waitsNow = Ms(at) / 250 % 2 == 0;
             return s;
         },
         std::nullopt},
        {"a player of the sound-only stream of a muted camera, sent far less than the sound put, and taking all",
         [](Clock::duration at) {
             Sample s = {.ours = Ms(at) * 3, .others = Ms(at) * 500, .begun = true};
             s.taken = Ms(at) / 128 * 20;
             return s;
         },
         std::nullopt},
        {"a player whose camera goes silent after 3 s, with nothing left to send",
         [](Clock::duration at) {
             Sample s = Streaming(std::min<Clock::duration>(at, 3s));
             s.taken = s.ours;
             return s;
         },
         std::nullopt},
        {"a player of the sound-only stream of a camera without sound, which is sent nothing",
         [](Clock::duration at) { return Sample{.taken = 300, .ours = 0, .others = Ms(at) * 500}; }, 5s,
         5s + CStallJudge::kEvery},
        {"a player of a camera that puts nothing at all yet", [](Clock::duration) { return Sample{.taken = 300}; },
         std::nullopt},
        {"a player that took its stream's reply and nothing of its first key frame",
         [](Clock::duration at) {
             Sample s = Streaming(at);
             s.taken = 300;
             s.waiting = 150'000;
             s.waitsNow = true;
             s.waits = 1;
             return s;
         },
         5s, 5s + CStallJudge::kEvery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto verdict = Verdict(c.connection);
        if (!c.earliest) {
            EXPECT_FALSE(verdict) << "judged to take nothing after " << Ms(*verdict) << " ms";
            continue;
        }
        ASSERT_TRUE(verdict) << "kept for a minute";
        EXPECT_GE(*verdict, *c.earliest);
        EXPECT_LE(*verdict, c.latest);
    }
}

} // namespace
} // namespace Qiv::Live
