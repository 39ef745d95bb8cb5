// Receives 32 live channels of 2 Mbit/s from the stand-in recorder, and reads every frame.
#include "base/MediaRecord.h"
#include "sdk/nvr/device/CNvrApiImpl.h"
#include "support/Files.h"
#include "support/StandInRecorder.h"

#include <cstdio>
#include <ctime>

using namespace Qiv;
using namespace Qiv::Test;
using namespace std::chrono_literals;

namespace {

constexpr int kFrameRate = 25;
constexpr int kFrames = 10 * kFrameRate;
constexpr int kWarmUpFrames = 13 * kFrameRate; // once round each ring, whose pages are mapped at their first use
constexpr size_t kKeyFrameBytes = 58000;       // with the next, 250,000 bytes a second
constexpr size_t kFrameBytes = 8000;
constexpr int kTimeout = 3000;
constexpr double kTargetCores = 0.25;

double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Run {
    int lostFrames;
    double cores;
};

// Has every channel send `count` frames at `speed` times their rate, and reads them all.
Run Receive(const char* name, CStandInRecorder& recorder, QivSdk::CNvrApiImpl& nvr, const Clip& clip, int count,
            int speed)
{
    const auto start = Clock::now();
    const double cpuAtStart = CpuSeconds();
    recorder.Run(Format("for channel in range(32): send_live(channel, 0, %d, 1 / %d)", count, kFrameRate * speed));
    int missing = kNvrChannels * count;
    size_t bytes = 0;
    while (missing > 0 && Clock::now() - start < 20s) {
        std::this_thread::sleep_for(10ms); // The getters do not wait.
        for (int channel = 0; channel < kNvrChannels; ++channel) {
            char* out = nullptr;
            for (int length = 0; nvr.GetRawVideoData2(channel, &out, INT32_MAX, &length) == 0; bytes += length) {
                const MediaRecord record = MediaRecord::Parse(AsBytes(out, length)).value();
                missing -= AsText(record.data) == AsText(clip.frames[(record.header.sequence - 1) % kFrameRate].data);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cores = (CpuSeconds() - cpuAtStart) / seconds;
    std::printf("%s: %.1f Mbit/s for %.1f s, %d of %d frames lost, %.3f of a core with the reader\n", name,
                static_cast<double>(bytes) * 8 / 1e6 / seconds, seconds, missing, kNvrChannels * count, cores);
    return {missing, cores};
}

} // namespace

int main()
{
    Clip clip;
    for (int i = 0; i < kFrameRate; ++i)
        clip.frames.push_back({RandomBytes(i == 0 ? kKeyFrameBytes : kFrameBytes, i), i == 0});
    CStandInRecorder recorder;
    recorder.SetClip(0, clip);
    recorder.Run("channels = 32; clips = dict.fromkeys(range(32), clips[0])");

    QivSdk_SetLogLevel(0);
    QivSdk_Init();
    QivSdk_SetP2PLogLevel(0);
    QivSdk::CNvrApiImpl nvr;
    nvr.Init("", 0, "127.0.0.1", recorder.Port(), "", "", CStandInRecorder::kUser, CStandInRecorder::kPassword);
    if (nvr.Login(nullptr, nullptr, kTimeout) != 0 || nvr.OpenVideo(~0, QIVSTREAM_MAIN, {}, {}, {}, 0, kTimeout) != 0)
        return 1;

    const Run warmUp = Receive("warm-up", recorder, nvr, clip, kWarmUpFrames, 3);
    const Run steady = Receive("32 channels of 2 Mbit/s", recorder, nvr, clip, kFrames, 1);
    std::printf("target: no frame lost, and under %.2f of a core after the warm-up\n", kTargetCores);
    return warmUp.lostFrames + steady.lostFrames == 0 && steady.cores < kTargetCores ? 0 : 1;
}
