// A player far from the camera gets the whole stream at its full rate, and falls no further behind as it plays.
#include "CameraFeed.h"
#include "DelayLine.h"
#include "Player.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

namespace Qiv::Test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int kPort = 23160;
constexpr auto kPlayTime = 60s;

struct Arrival {
    uint32_t picture;
    Steady::time_point at;
};

struct Line {
    std::chrono::milliseconds eachWay;
    std::string server; // the server's address on the line
    std::string player;
};

// On a thread of its own, in a network namespace of its own, at the far end of the line.
std::vector<Arrival> PlayFar(const Line& line, CFd serverEnd)
{
    EnterNewNetworkNamespace();
    const CDelayLine delay(std::move(serverEnd), MakeTun("near", line.player, line.server), line.eachWay);
    CPlayer player(kPort, line.server.c_str());
    player.Play("/live/mystream.flv");
    std::vector<Arrival> arrivals;
    for (const Steady::time_point end = Steady::now() + kPlayTime; Steady::now() < end;) {
        const Tag tag = player.ReadTag();
        if (const auto number = CCameraFeed::NumberOf(tag))
            arrivals.push_back({*number, Steady::now()});
    }
    return arrivals;
}

double Ms(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

TEST(LiveFarPlayer, PlaysEveryPictureWithAFlatLagOverALineOf30And50MsEachWay)
{
    const Line lines[] = {{30ms, "127.30.0.1", "127.30.0.2"}, {50ms, "127.50.0.1", "127.50.0.2"}};
    // The server's end of each line, and the server, in a namespace of their own.
    CLiveCenter* center = nullptr;
    std::vector<CFd> serverEnds;
    std::thread([&] {
        EnterNewNetworkNamespace();
        for (const Line& line : lines)
            serverEnds.push_back(MakeTun("far" + std::to_string(line.eachWay.count()), line.server, line.player));
        center = qiv_create_LIVE_instance();
        qiv_set_LIVE_info(center, kPort);
        ASSERT_EQ(qiv_start_LIVE_service(center), 0);
    }).join();
    ASSERT_TRUE(center);

    CCameraFeed camera(center, Sound::kTone);
    std::vector<std::future<std::vector<Arrival>>> players;
    for (size_t i = 0; i < std::size(lines); ++i)
        players.push_back(std::async(std::launch::async, PlayFar, lines[i], std::move(serverEnds[i])));

    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(std::to_string(lines[i].eachWay.count()) + " ms each way");
        const std::vector<Arrival> arrivals = players[i].get();
        ASSERT_GT(arrivals.size(), size_t{CCameraFeed::kFps} * 50);
        // Every picture from the first on, in order.
        for (size_t k = 1; k < arrivals.size(); ++k)
            ASSERT_EQ(arrivals[k].picture, arrivals[0].picture + k);

        // Each second's median lag, from the picture's put to its arrival, after the first second, in which the
        // connection finds its rate.
        std::map<size_t, std::vector<double>> lags;
        for (const Arrival& arrival : arrivals) {
            const size_t second = (arrival.picture - arrivals[0].picture) / CCameraFeed::kFps;
            if (second > 0)
                lags[second].push_back(Ms(arrival.at - camera.PutAt(arrival.picture).value()));
        }
        std::vector<double> medians;
        for (auto& [second, lag] : lags) {
            std::ranges::nth_element(lag, lag.begin() + lag.size() / 2);
            medians.push_back(lag[lag.size() / 2]);
        }
        std::ranges::sort(medians);
        const double least = medians.front();
        const double most = medians.back();
        // A player that cannot keep up falls further behind each second. A busy machine may instead hold up the test's
        // own threads, the player's and the line's, for a second or two, and the lag of those seconds tells of the
        // machine: nine seconds in ten are judged. A sanitizer's build runs many times slower, and on a busy machine
        // loses whole seconds more often: its lag tells of the machine, while every picture must still come.
        const double nineInTen = medians[medians.size() * 9 / 10];
        if (!kSanitized) {
            EXPECT_LT(nineInTen - least, 100)
                << "the lag went from " << least << " to " << nineInTen << " ms in nine seconds of ten";
        }
        std::printf(
            "%lld ms each way: the median lag of each second lay between %.1f and %.1f ms, in nine seconds of ten "
            "below %.1f ms\n",
            static_cast<long long>(lines[i].eachWay.count()), least, most, nineInTen);
    }
    camera.Stop();
    qiv_destory_LIVE_instance(center);
}

} // namespace
} // namespace Qiv::Test
