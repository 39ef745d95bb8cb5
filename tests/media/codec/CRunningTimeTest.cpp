/*
 * Feeds a clock made for 31-bit stamps with wraps, gaps, steps back and missing stamps, and checks
 * that the running time starts at 0 and rises as expected through each of them.
 */
#include "media/codec/CRunningTime.h"

#include <gtest/gtest.h>

namespace Qiv::Media {
namespace {

TEST(CRunningTime, NeverFallsOrLeaps)
{
    constexpr uint64_t kWrap = uint64_t{1} << 31;
    const struct {
        const char* what;
        std::vector<std::optional<uint64_t>> stamps;
        std::vector<uint64_t> times;
        // A small step back within this range is jitter: 5040 then 5037 moves the time on by just
        // 1, and 5080 brings it back to the true 80. A step back beyond it adds the usual 40.
        uint64_t jitter = 0;
    } cases[] = {
        {"steady, then a real gap", {1000, 1033, 1033, 61033}, {0, 33, 33, 60033}},
        {"the stamp wraps", {kWrap - 10, 23, 56}, {0, 33, 66}},
        {"a wider stamp passes the wrap", {3 * kWrap - 10, 3 * kWrap + 23}, {0, 33}},
        {"a step back", {5000, 4990, 5023}, {0, 40, 73}},
        {"a reset late in the range", {kWrap - 3600000, 0, 33}, {0, 40, 73}},
        {"a step back over the wrap", {5, kWrap - 5, 28}, {0, 40, 73}},
        {"missing stamps", {std::nullopt, 9000, std::nullopt, 9066}, {0, 40, 80, 106}},
        {"steps back within the jitter", {5000, 5040, 5037, 5080, 5078, 5079, 5120}, {0, 40, 41, 80, 81, 82, 120}, 40},
        {"a step back beyond the jitter", {5000, 5040, 4990, 5023}, {0, 40, 80, 113}, 40},
        {"jitter over the wrap", {kWrap - 10, kWrap - 13, 30}, {0, 1, 40}, 40},
    };
    for (const auto& c : cases) {
        CRunningTime clock(31, 1000, 40, c.jitter);
        std::vector<uint64_t> times;
        for (const auto stamp : c.stamps)
            times.push_back(clock.Advance(stamp));
        EXPECT_EQ(times, c.times) << c.what;
    }
}

} // namespace
} // namespace Qiv::Media
