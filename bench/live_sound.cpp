// The live stream's sound on thousands of cameras drawn at random from new seeds, each beep judged by FFmpeg against
// the true time at which the camera heard it; and what packing a camera's sound costs, against a plain encoding of
// the same sound.
#include "LiveSoundJudge.h"
#include "base/Clock.h"
#include "base/MediaRecord.h"
#include "live/CFlvAudio.h"
#include "media/codec/CAacEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace Qiv;
using namespace Qiv::Test;

namespace {

constexpr double kBoundMs = 20;

double Seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A minute of 960-byte blocks with 120 ms stamps, through the live road's track and through the encoder alone. The
// best of three turns each, in alternation.
void Cost()
{
    CameraShape shape;
    shape.stampStepMs = 120;
    shape.sessions[0].lengthMs = 60'000;
    const CameraStream stream = MakeCameraStream(shape);
    double track = 1e9;
    double plain = 1e9;
    for (int round = 0; round < 3; ++round) {
        track = std::min(track, Seconds([&] {
                             Live::VideoPosition picture{0, 6'000'000, 0, 0, 1};
                             Live::CArrivals arrivals;
                             size_t tags = 0;
                             Live::CFlvAudio audio([&](ByteView) { ++tags; }, [&] { return picture; });
                             audio.Restart();
                             for (const CameraStream::Record& record : stream.records) {
                                 const MediaRecord parsed = MediaRecord::Parse(record.bytes).value();
                                 const Live::Arrival arrival = arrivals.Note(parsed.header);
                                 if (record.video)
                                     picture = {picture.timeMs + 40, parsed.header.pts, 0, 40, 1};
                                 else
                                     audio.Put(parsed, arrival);
                             }
                         }));
        plain = std::min(plain, Seconds([&] {
                             auto encoder = Media::CAacEncoder::Open(8000, 1, 48000);
                             for (const CameraStream::Record& record : stream.records) {
                                 if (record.video)
                                     continue;
                                 encoder->Put(MediaRecord::Parse(record.bytes).value().data);
                                 while (!encoder->Next().empty()) {
                                 }
                             }
                         }));
    }
    std::printf("a minute of sound: %.1f ms through the live track, %.2f times the encoder alone (%.1f ms)\n",
                track * 1000, track / plain, plain * 1000);
}

} // namespace

int main(int argc, char** argv)
{
    const bool shortRun = getenv("QIV_BENCH_SHORT") != nullptr;
    const uint64_t cameras = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : shortRun ? 20 : 5000;
    const uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::random_device()() + 1000;
    std::printf("%llu cameras from seed %llu\n", static_cast<unsigned long long>(cameras),
                static_cast<unsigned long long>(firstSeed));
    std::fflush(stdout);
    const DrawnVerdict verdict = JudgeDrawnCameras(firstSeed, cameras, kBoundMs);
    std::printf("%s", verdict.report.c_str());
    std::printf("%zu cameras, %zu beeps: %zu not heard, %zu cameras with a beep further than %.0f ms from its picture, "
                "the farthest %.1f ms\n",
                verdict.cameras, verdict.beeps, verdict.lost, verdict.camerasOff, kBoundMs, verdict.farthestMs);
    Cost();
    return verdict.lost == 0 && verdict.camerasOff == 0 ? 0 : 1;
}
