// Records cameras drawn at random, each in one format and fed in one way in turn, and judges every file by FFmpeg's
// decode against the true time at which each beep was heard. Prints each camera that fails, with its seed, and MISSED
// when any does.
//   bench-sound_cameras [COUNT [FIRST SEED]]
#include "media/record/cameras/CameraRecording.h"
#include "support/Files.h"

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace Qiv;
using namespace Qiv::Test;

namespace {

constexpr size_t kCameras = 5000;
constexpr size_t kShortCameras = 40;
constexpr double kCameraMs = 8000;

} // namespace

int main(int argc, char** argv)
{
    const size_t count =
        argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (std::getenv("QIV_BENCH_SHORT") ? kShortCameras : kCameras);
    const uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 25});
    const CTempDir folder;
    size_t failed = 0, beeps = 0, lost = 0, away = 0, held = 0;
    double farthest = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const SoundCamera camera = DrawCamera(seed, {.lengthMs = kCameraMs, .mostSessions = 3});
        const auto type = seed % 2 == 0 ? QIVRECORDTYPE_AVI : QIVRECORDTYPE_MP4;
        const Feed feed = seed / 2 % 2 == 0 ? Feed::AsItComes : Feed::FromABacklog;
        const std::string path = folder / (type == QIVRECORDTYPE_AVI ? "camera.avi" : "camera.mp4");
        const CameraVerdict verdict = Judge(camera, RecordCamera(camera, clip, type, feed, path), type);
        beeps += verdict.beeps.due;
        lost += verdict.beeps.lost;
        away += verdict.beeps.lost == 0 && verdict.beeps.farthest > verdict.allowedMs ? 1 : 0;
        held += verdict.longestShown > verdict.allowedShown ? 1 : 0;
        if (verdict.beeps.lost == 0)
            farthest = std::max(farthest, verdict.beeps.farthest);
        if (!verdict.passed) {
            ++failed;
            std::printf("%s, fed %s: %s\n  %s\n", type == QIVRECORDTYPE_AVI ? "AVI" : "MP4",
                        feed == Feed::AsItComes ? "as it comes" : "from a backlog", verdict.Describe().c_str(),
                        camera.Describe().c_str());
        }
    }
    std::printf("%zu cameras from seed %llu: %zu failed (target: none, %s); %zu beeps, %zu lost; %zu cameras with a "
                "beep away from its picture, %zu with a picture held too long; farthest beep of a file that lost none "
                "%.1f ms\n",
                count, static_cast<unsigned long long>(first), failed, failed == 0 ? "ok" : "MISSED", beeps, lost, away,
                held, farthest);
}
