// Players that take nothing, or a trickle, give up their places to a player that plays, on the clock on the wall: what
// a connection takes is the system's to tell, and it cannot be hurried.
#include "CameraFeed.h"
#include "DelayLine.h"
#include "Player.h"
#include "support/CUndo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <optional>

namespace Qiv::Test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string kBoth = "/live/mystream.flv";
const std::string kAudioOnly = "/live/mystream2.flv";
constexpr size_t kPlaces = 10;

enum class Reading { kNothing, kTrickle };
// What the players ask for besides their stream: nothing, 2000 playlists once their connections are full, or their
// stream again every 3 s.
enum class Asking { kNothingMore, kPlaylists, kStreamAgain };

struct Case {
    const char* what;
    std::string stream;
    bool sound;
    Reading reading;
    Asking asking;
    // Above 0, what the players' side buffers for them. A receiver that reads nothing has its buffer grow to what the
    // system allows, which the sound alone takes 20 minutes and more to fill: the test after this one shows that case.
    int receiveBuffer;
    // Whether the players reach the server over a line of a LAN's packets rather than the loopback's, whose 64 KiB
    // segments do not open a window that a 16 KiB read frees.
    bool overLan;
    // From the moment the players' buffers have filled to the new player's first picture. Five seconds go by before a
    // player counts as one that takes nothing, and the next key frame comes up to a second after the place is free;
    // each bound has a second more for a loaded machine.
    std::chrono::seconds limit;
};

// From the moment the players' buffers have filled to the new player's place, in every case.
constexpr std::chrono::seconds kPlaceLimit{7};

struct Waited {
    Steady::duration place;
    Steady::duration picture;
};

// A centre that serves on `port`, for the caller to destroy.
CLiveCenter* StartCentre(int port)
{
    CLiveCenter* center = qiv_create_LIVE_instance();
    qiv_set_LIVE_info(center, port);
    if (qiv_start_LIVE_service(center) != 0)
        throw std::runtime_error("the port is in use");
    return center;
}

// Ten players that read as the case says. Once each one's connection has stopped growing what waits to be read, their
// buffers are full, and a new player asks for the stream until it gets a place: returns the time from that moment to
// its place and to its first picture, or nothing when it gets none in 30 s.
std::optional<Waited> FirstPictureBesideTen(const Case& c, int port)
{
    CLiveCenter* center = nullptr;
    const auto startServer = [&] { center = StartCentre(port); };
    // The server and the players each in a network namespace of their own, this thread with the players.
    std::string host = "127.0.0.1";
    std::optional<CDelayLine> lan;
    if (c.overLan) {
        host = "127.1.0.1";
        CFd serverEnd;
        std::thread([&] {
            EnterNewNetworkNamespace();
            serverEnd = MakeTun("lan", host, "127.1.0.2");
            startServer();
        }).join();
        EnterNewNetworkNamespace();
        lan.emplace(std::move(serverEnd), MakeTun("lan", "127.1.0.2", host), 0ms);
    } else {
        startServer();
    }
    CCameraFeed camera(center, c.sound ? Sound::kTone : Sound::kNone);
    const Steady::time_point started = Steady::now();
    std::vector<CPlayer> players;
    for (size_t i = 0; i < kPlaces; ++i)
        players.emplace_back(port, host.c_str(), c.receiveBuffer).Play(c.stream);

    // Reads and asks as the case says, a second at a time.
    std::atomic<bool> filledUp = false;
    std::string playlists;
    for (int i = 0; i < 2000; ++i)
        playlists += "GET /live/playlist.json HTTP/1.1\r\n\r\n";
    std::jthread reader;
    if (c.reading == Reading::kTrickle || c.asking != Asking::kNothingMore) {
        reader = std::jthread([&](const std::stop_token& stop) {
            std::mutex mutex;
            std::condition_variable_any stopped;
            bool askedPlaylists = false;
            std::unique_lock lock(mutex);
            for (int second = 0; !stop.stop_requested(); ++second) {
                const bool full = filledUp;
                for (CPlayer& player : players) {
                    try {
                        if (c.reading == Reading::kTrickle && second % 4 == 0)
                            player.Read(16 * 1024);
                        if (c.asking == Asking::kStreamAgain && second % 3 == 2)
                            player.Get(c.stream);
                        if (c.asking == Asking::kPlaylists && full && !askedPlaylists)
                            player.Send(playlists);
                    } catch (const std::runtime_error&) {
                    }
                }
                askedPlaylists = askedPlaylists || full;
                stopped.wait_for(lock, stop, 1s, [] { return false; });
            }
        });
    }

    // The moment each player's waiting bytes last grew, until they have not grown for a second.
    std::vector<Steady::time_point> grew(kPlaces, Steady::now());
    std::vector<size_t> unread(kPlaces, 0);
    std::vector<bool> full(kPlaces, false);
    while (std::ranges::count(full, false) > 0) {
        std::this_thread::sleep_for(20ms);
        for (size_t i = 0; i < kPlaces; ++i) {
            const size_t now = players[i].Unread();
            if (now > unread[i])
                grew[i] = Steady::now();
            unread[i] = now;
            full[i] = full[i] || Steady::now() - grew[i] >= 1s;
        }
    }
    const Steady::time_point filled = *std::ranges::max_element(grew);
    filledUp = true;
    std::printf("%s: the buffers filled after %.1f s\n", c.what,
                std::chrono::duration<double>(filled - started).count());

    std::optional<Waited> waited;
    while (!waited && Steady::now() - filled < 30s) {
        try {
            CPlayer player(port, host.c_str());
            player.Play(kBoth);
            const Steady::duration place = Steady::now() - filled;
            while (!CCameraFeed::NumberOf(player.ReadTag())) {
            }
            waited = Waited{place, Steady::now() - filled};
            std::printf("%s: a place %.2f s after that, the first picture %.2f s after\n", c.what,
                        std::chrono::duration<double>(waited->place).count(),
                        std::chrono::duration<double>(waited->picture).count());
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    reader = {};
    camera.Stop();
    qiv_destory_LIVE_instance(center);
    return waited;
}

TEST(LivePlaces, GoToAPlayerThatPlaysWithinSecondsOfTheOthersTakingNothingOrATrickle)
{
    const Case cases[] = {
        {"silent players of the video stream", kBoth, true, Reading::kNothing, Asking::kNothingMore, 0, false, 7s},
        {"silent players of the video stream, a camera without sound", kBoth, false, Reading::kNothing,
         Asking::kNothingMore, 0, false, 7s},
        {"silent players of the sound-only stream", kAudioOnly, true, Reading::kNothing, Asking::kNothingMore,
         32 * 1024, false, 7s},
        {"silent players of the sound-only stream, a camera without sound", kAudioOnly, false, Reading::kNothing,
         Asking::kNothingMore, 0, false, 7s},
        {"players that read 16 KiB every 4 s of the video stream", kBoth, true, Reading::kTrickle, Asking::kNothingMore,
         0, true, 11s},
        // Requests on a connection neither start its span over nor keep it from being looked at.
        {"players that read 16 KiB every 4 s and ask for 2000 playlists once full", kBoth, true, Reading::kTrickle,
         Asking::kPlaylists, 0, true, 8s},
        {"players that read 16 KiB every 4 s and ask for the stream again every 3 s", kBoth, true, Reading::kTrickle,
         Asking::kStreamAgain, 0, true, 8s},
    };
    // Each case has a server of its own, and all go at once.
    std::vector<std::future<std::optional<Waited>>> results;
    for (size_t i = 0; i < std::size(cases); ++i)
        results.push_back(std::async(std::launch::async, FirstPictureBesideTen, cases[i], 23150 + int(i)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto waited = results[i].get();
        if (!waited) {
            ADD_FAILURE() << "no place in 30 s";
            continue;
        }
        EXPECT_LT(waited->place, kPlaceLimit) << std::chrono::duration<double>(waited->place).count() << " s";
        EXPECT_LT(waited->picture, cases[i].limit) << std::chrono::duration<double>(waited->picture).count() << " s";
    }
}

// A silent player of the sound-only stream, whose system buffers as it will: the system takes the sound in, grows its
// buffer as it fills and acknowledges it all, so the player keeps its place as one that takes all it is sent. Its place
// is freed 5 s after its system stops taking the sound, here because all that is sent to it is lost.
TEST(LivePlaces, OfASilentPlayerOfTheSoundOnlyStreamIsFreedOnceItsSystemStopsTakingTheSound)
{
    constexpr int kPort = 23148;
    CLiveCenter* center = StartCentre(kPort);
    {
        CCameraFeed camera(center, Sound::kTone);
        std::vector<CPlayer> players;
        for (size_t i = 0; i < kPlaces; ++i)
            players.emplace_back(kPort).Play(kAudioOnly);

        const Steady::time_point start = Steady::now();
        std::vector<size_t> unread(kPlaces, 0);
        for (int second = 5; second <= 20; second += 5) {
            std::this_thread::sleep_until(start + second * 1s);
            for (size_t i = 0; i < kPlaces; ++i) {
                SCOPED_TRACE(i);
                const size_t now = players[i].Unread();
                // Its system keeps taking the sound in, whatever it already holds.
                EXPECT_GT(now, unread[i]) << "after " << second << " s";
                unread[i] = now;
            }
            EXPECT_FALSE(GetsAPlace(kPort, kAudioOnly)) << "after " << second << " s";
        }
        const double rate =
            static_cast<double>(unread[0]) / std::chrono::duration<double>(Steady::now() - start).count();
        std::printf("each system took in %.0f bytes a second; its buffer may grow to %s", rate,
                    RunCommand({"cut", "-f3", "/proc/sys/net/ipv4/tcp_rmem"}).c_str());

        // All that is sent to one of them is lost from now on.
        const uint16_t lost = players.front().Port();
        RunCommand({"nft", "-f", "-"}, "table ip lost { chain out { type filter hook output priority 0; tcp dport " +
                                           std::to_string(lost) + " drop; }; }");
        const CUndo found({"nft", "delete table ip lost"});
        const Steady::time_point stopped = Steady::now();
        std::optional<CPlayer> next;
        while (!next && Steady::now() - stopped < 30s) {
            try {
                next.emplace(kPort).Play(kAudioOnly);
            } catch (const std::runtime_error&) {
                next.reset();
                std::this_thread::sleep_for(10ms);
            }
        }
        const double waited = std::chrono::duration<double>(Steady::now() - stopped).count();
        std::printf("a place came free %.2f s after that system stopped taking the sound\n", waited);
        ASSERT_TRUE(next) << "no place in 30 s";
        EXPECT_GE(waited, 4.5);
        EXPECT_LT(waited, 7.0);
    }
    qiv_destory_LIVE_instance(center);
}

// A muted microphone gives zeros, whose sound takes a small part of what a tone takes: a player that takes all of it
// plays on.
TEST(LivePlaces, StayWithAPlayerThatTakesAllOfAMutedCamerasSound)
{
    constexpr int kPort = 23149;
    CLiveCenter* center = StartCentre(kPort);
    {
        CCameraFeed camera(center, Sound::kMuted);
        CPlayer player(kPort);
        player.Play(kAudioOnly);
        size_t sounds = 0;
        for (const Steady::time_point end = Steady::now() + 12s; Steady::now() < end;)
            sounds += player.ReadTag().type == Tag::kAudio;
        // 8000 samples a second, 1024 a block of sound.
        EXPECT_GT(sounds, 12 * 8000 / 1024 * 3 / 4);
    }
    qiv_destory_LIVE_instance(center);
}

} // namespace
} // namespace Qiv::Test
