// 32 cameras in one process, one of which goes dead: the others' CGI commands must not wait for it.
//
// The dead camera is a black hole: nftables drops every packet to or from its port, as a cable cut on the far side of
// a switch would, so each attempt to reach it hangs until the caller's time-out. Meanwhile two threads keep sending it
// commands. The round trip of a command on each of the others is measured in phases: none dead, one dead, none dead.
#include "qiv/sdk.h"
#include "support/StandInCamera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Qiv::Test::CStandInCamera;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kCameras = 32;
constexpr int kRounds = 20;
constexpr int kTimeout = 500;     // ticks, for the living
constexpr int kDeadTimeout = 300; // ticks, for each attempt on the dead one
constexpr double kTarget = 1.2;

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

bool Bury(uint16_t port)
{
    return Run("nft add table inet qiv-bench && "
               "nft add chain inet qiv-bench out '{ type filter hook output priority 0; }' && "
               "nft add rule inet qiv-bench out tcp dport " +
               std::to_string(port) + " drop && nft add rule inet qiv-bench out tcp sport " + std::to_string(port) +
               " drop");
}

bool Revive()
{
    return Run("nft delete table inet qiv-bench");
}

bool Command(QIVHANDLE handle, int timeout)
{
    char reply[2048];
    int length = sizeof reply;
    return QivSdk_CallCGIRaw(handle, "cmd=getDevName", reply, &length, timeout) == QIVCMDRET_OK;
}

struct Phase {
    double median = 0; // ms
    double p90 = 0;
    int failed = 0;
};

// Each living camera in turn, round after round.
Phase Measure(const std::vector<QIVHANDLE>& living)
{
    std::vector<double> times;
    Phase phase;
    for (int round = 0; round < kRounds; ++round)
        for (const QIVHANDLE handle : living) {
            const auto start = std::chrono::steady_clock::now();
            phase.failed += !Command(handle, kTimeout);
            times.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
        }
    std::ranges::sort(times);
    phase.median = times[times.size() / 2];
    phase.p90 = times[times.size() * 9 / 10];
    return phase;
}

} // namespace

int main()
{
    QivSdk_SetLogLevel(0);
    QivSdk_Init();
    QivSdk_SetP2PLogLevel(0);

    // On this thread: a stand-in ends with the thread that started it.
    std::vector<std::unique_ptr<CStandInCamera>> cameras;
    for (int i = 0; i < kCameras; ++i)
        cameras.push_back(std::make_unique<CStandInCamera>());

    std::vector<QIVHANDLE> handles;
    for (const auto& camera : cameras)
        handles.push_back(QivSdk_Create3("127.0.0.1", "", "", camera->kUser, camera->kPassword, camera->WebPort(), 0, 0,
                                         0, "", QIVIPC_H264, QIVCNTYPE_IP, QIVSTREAM_MAIN));
    int loggedIn = 0;
    for (const QIVHANDLE handle : handles)
        loggedIn += QivSdk_Login(handle, nullptr, kTimeout) == 0;
    if (loggedIn != kCameras) {
        std::printf("only %d of %d cameras logged in\n", loggedIn, kCameras);
        return 1;
    }

    const QIVHANDLE dead = handles.front();
    const std::vector<QIVHANDLE> living(handles.begin() + 1, handles.end());
    Measure(living); // warms up

    const Phase before = Measure(living);
    if (!Bury(cameras.front()->WebPort()))
        return 1;
    std::atomic<bool> buried = true;
    std::atomic<int> deadAttempts = 0;
    std::vector<std::jthread> mourners;
    for (int i = 0; i < 2; ++i)
        mourners.emplace_back([&] {
            while (buried) {
                Command(dead, kDeadTimeout);
                ++deadAttempts;
            }
        });
    std::this_thread::sleep_for(200ms); // until both attempts hang
    const Phase during = Measure(living);
    const bool revived = Revive();
    buried = false;
    mourners.clear();
    const Phase after = Measure(living);

    const double calm = (before.median + after.median) / 2;
    const double ratio = during.median / calm;
    std::printf("%d cameras in one process, %d commands on the others in each phase.\n", kCameras,
                kRounds * (kCameras - 1));
    std::printf("  none dead:  median %.3f ms, 90th percentile %.3f ms, %d failed\n", before.median, before.p90,
                before.failed);
    std::printf("  one dead:   median %.3f ms, 90th percentile %.3f ms, %d failed (%d attempts on the dead one)\n",
                during.median, during.p90, during.failed, deadAttempts.load());
    std::printf("  none dead:  median %.3f ms, 90th percentile %.3f ms, %d failed\n", after.median, after.p90,
                after.failed);
    std::printf("a CGI round trip with one dead, over none dead: %.2f x (target: at most %.1f) %s\n", ratio, kTarget,
                ratio <= kTarget ? "ok" : "MISSED");

    for (const QIVHANDLE handle : handles)
        QivSdk_Release(handle);
    QivSdk_DeInit();
    return revived && before.failed + during.failed + after.failed == 0 ? 0 : 1;
}
