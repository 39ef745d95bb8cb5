// Records seven minutes of 1080p video at 4 Mbit/s, with sound, to AVI as fast as the recorder takes it.
#include "media/record/CRecord.h"
#include "support/Clip.h"
#include "support/Files.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace Qiv;
using namespace Qiv::Test;

namespace {

constexpr int kVideoRingBytes = 0x300000;
constexpr int kAudioRingBytes = 0x20000;
constexpr size_t kFrameRate = 25;
constexpr size_t kBlockMs = 60;
constexpr size_t kSeconds = 420;
constexpr size_t kWarmUpSeconds = 60;
constexpr double kTargetSpeed = 50;
constexpr long kTargetGrowthKiB = 512;

long ResidentKiB()
{
    long total = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> total >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

int CountError(QIVRECORD_ERROR, int, void* errors)
{
    return ++*static_cast<int*>(errors);
}

} // namespace

int main()
{
    const Clip clip = MakeClip({.width = 1920, .height = 1080, .frames = 100, .keyInterval = 50, .kilobitRate = 4000});
    const Bytes tone = MakeTone(kBlockMs * 8);
    const CTempDir folder;
    const std::string path = folder / "record.avi";

    CStreamBuff video("video", CStreamBuff::kBlocking, kVideoRingBytes, 120);
    CStreamBuff audio("audio", CStreamBuff::kBlocking, kAudioRingBytes, 200);
    int errors = 0;
    CRecord record;
    record.Init("video", kVideoRingBytes, 120, "audio", kAudioRingBytes, 200, CountError, &errors);
    record.SetRecordAudio(QIV_TRUE);

    const auto start = Clock::now();
    if (record.StartRecord(QIVRECORDTYPE_AVI, path.c_str()) != 0)
        return 1;
    long warmKiB = 0;
    for (size_t frame = 0, audioMs = 0; frame < kSeconds * kFrameRate; ++frame) {
        for (; audioMs <= frame * 1000 / kFrameRate; audioMs += kBlockMs)
            audio.WaitPutFrame({}, AudioRecord(tone, audioMs), 1, 0, {});
        video.WaitPutFrame({}, clip.Record(frame), clip.frames[frame % clip.frames.size()].key, 0, {});
        if (frame == kWarmUpSeconds * kFrameRate)
            warmKiB = ResidentKiB();
    }
    const long growthKiB = ResidentKiB() - warmKiB;
    const bool closed = record.StopRecord() == 0;
    const double speed = kSeconds / std::chrono::duration<double>(Clock::now() - start).count();

    const double megabits = static_cast<double>(std::filesystem::file_size(path)) * 8 / 1e6;
    std::printf("recorded %zu s at %.1f Mbit/s with %d errors\n", kSeconds, megabits / kSeconds, errors);
    std::printf("speed: %.0f times real time (target: %.0f or more)\n", speed, kTargetSpeed);
    std::printf("memory growth after the first minute: %ld KiB (target: under %ld)\n", growthKiB, kTargetGrowthKiB);
    return closed && errors == 0 ? 0 : 1;
}
