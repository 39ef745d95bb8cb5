// The live stream's sound against its pictures, judged beep by beep by the true time at which the camera heard it.
#include "DrawnCamera.h"
#include "LiveSoundJudge.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Qiv::Test {
namespace {

std::string Report(const CameraShape& shape, const LiveSoundVerdict& verdict)
{
    return shape.Describe() + "\n  " + std::to_string(verdict.beeps) + " beeps, " + std::to_string(verdict.lost) +
           " not heard, " + std::to_string(verdict.off) + " off; worst: " + verdict.worst + " " + verdict.lostNote;
}

// Stamps rounded to a step, with the camera's clock anywhere in a step when the pictures begin. A beep's block
// shares its stamp with the blocks around it, and the step's phase is not the sound's.
TEST(FlvSound, KeepsEveryBeepWithItsPictureWhateverTheStampsStep)
{
    struct Step {
        uint64_t ms;
        uint64_t intoStepMs; // where the clock is in its step at the first picture
    };
    for (const Step step : {Step{120, 0}, Step{120, 37}, Step{120, 90}, Step{1000, 370}, Step{1000, 500}}) {
        for (const size_t blockBytes : {960, 1919, 2048}) {
            CameraShape shape;
            shape.blockBytes = blockBytes;
            shape.stampStepMs = step.ms;
            shape.sessions[0].clockAtStart = 6'000'000 + step.intoStepMs;
            shape.sessions[0].lengthMs = 20'000;
            const LiveSoundVerdict verdict = JudgeLiveSound(MakeCameraStream(shape));
            EXPECT_TRUE(verdict.Holds() && verdict.beeps >= 10) << Report(shape, verdict);
            std::printf("%zu-byte blocks, %llu ms stamps %llu ms into a step: %zu beeps, the farthest %+.1f ms\n",
                        blockBytes, static_cast<unsigned long long>(step.ms),
                        static_cast<unsigned long long>(step.intoStepMs), verdict.beeps, verdict.worstMs);
        }
    }
}

// Blocks as long as the pictures' interval each come beside one picture, always at the same place between two, so
// what they came beside tells where they ended only to an interval; when they came after it tells it to the records'
// jitter. A camera's clock that passed 32 bits and then started over close to where it would have gone on: its
// stamps seem to follow on, but their steps lie elsewhere, and must not be taken for a finer step. And a stream's
// first sound, whose coarse stamps seem at first to be to the ms (blocks as long as their step) or to leave gaps
// (blocks shorter than it): it waits until they are known, not sent by what they seem.
TEST(FlvSound, KeepsEveryBeepWithItsPictureWhereWhatABlockCameBesideTellsLittle)
{
    struct Case {
        const char* name;
        size_t blockBytes;
        uint64_t stepMs;
        uint64_t phaseMs;
        std::vector<CameraSession> sessions;
    };
    const std::vector<Case> cases = {
        {"40 ms blocks at 25 fps ending just before a picture, 120 ms stamps",
         640,
         120,
         0,
         {CameraSession{6'000'000, -2, 0, 15'000}}},
        {"a clock that passed 32 bits set again 900 ms back",
         1024,
         1000,
         313,
         {CameraSession{4'294'955'442, 331, 0, 13'383}, CameraSession{2764, -770, 2143, 13'685}}},
        {"sound from before a first picture taken just after the camera's clock started, whose stamps wrap back",
         960,
         120,
         50,
         {CameraSession{300, -800, 0, 15'000}}},
    };
    for (const Case& each : cases) {
        CameraShape shape;
        shape.blockBytes = each.blockBytes;
        shape.stampStepMs = each.stepMs;
        shape.stampPhaseMs = each.phaseMs;
        shape.sessions = each.sessions;
        const LiveSoundVerdict verdict = JudgeLiveSound(MakeCameraStream(shape));
        EXPECT_TRUE(verdict.Holds() && verdict.beeps >= 8) << each.name << ": " << Report(shape, verdict);
        std::printf("%s: %zu beeps, the farthest %+.1f ms\n", each.name, verdict.beeps, verdict.worstMs);
    }
    // Drawn cameras whose first sound was sent by what its stamps seemed (120 ms blocks, twice, and 80 ms blocks);
    // whose sound after a loss waited for bounds that the blocks' coming had told closely long before, and was not sent
    // before the camera stopped; whose new clock's first frame lay a little over the last frame before; and whose
    // clock, set back while the camera was down, stamped the new sound from before the old sound ended (twice; once
    // more with stamps to the ms, whose new sound came beside the old clock's last picture). And two whose sound after
    // a seam went on from the sound before it, by what its stamps seemed before a picture told their clock: a new
    // clock's sound that began before its pictures, in 128 ms blocks, and a clock set back after a pause, which
    // stamped the new sound from before the old sound ended. And a clock set back after a pause to where the new sound
    // took the old sound's last stamp, 120 ms steps, whose first blocks came beside the old clock's last picture. And
    // a new clock's sound that lay over the last frame before, which the encoder had yet to give when it was placed:
    // that frame, after a loss, was to go where its stamps put it, not on from the frame before. And 120 ms stamps
    // long known coarse, whose sound was held, and never sent, once a picture stamped a little late crossed them. And
    // 1 s stamps of a clock set back after a pause to where the new sound took the old sound's last stamp: only its
    // blocks' coming tells the pause. And two cameras with 1 s stamps whose clock, set back while the camera was away,
    // read its new sound the same as its old sound's last, or a step on: the new clock's pictures and the pause before
    // its first block tell the new reading, though the stamps seem to follow on (once near 32 bits, where a beep was
    // lost). And 120 ms stamps of a clock set back while the camera was away, whose new sound began before its
    // pictures: the blocks after the first that came beside the old clock's last picture are of the new reading too.
    // And a camera up for a single picture, whose next clock's sound began before its own pictures and lay before the
    // stream's first frame, which the encoder had yet to give: what lay over it was to be left out, not sent late.
    for (const uint64_t seed :
         {uint64_t{500'264}, uint64_t{4'159'999'271}, uint64_t{600'880}, uint64_t{700'049}, uint64_t{800'593},
          uint64_t{3'399'887'514}, uint64_t{3'399'891'800}, uint64_t{3'891'701'146}, uint64_t{1'563'250'156},
          uint64_t{1'307'935'589}, uint64_t{1'563'249'138}, uint64_t{1'307'933'732}, uint64_t{1'563'249'841},
          uint64_t{1'307'934'572}, uint64_t{3'000'000'802}, uint64_t{2'000'002'675}, uint64_t{2'000'001'031},
          uint64_t{1'000'002'861}}) {
        const CameraShape shape = DrawCameraShape(seed);
        const LiveSoundVerdict verdict = JudgeLiveSound(MakeCameraStream(shape));
        EXPECT_TRUE(verdict.Holds() && verdict.beeps >= 2) << Report(shape, verdict);
        std::printf("seed %llu: %zu beeps, the farthest %+.1f ms\n", static_cast<unsigned long long>(seed),
                    verdict.beeps, verdict.worstMs);
    }
}

// Cameras drawn at random: block lengths, the stamps' step and phase, a sound clock off its stamps, frame rates,
// jitter, losses with the clock going on, new clocks (some up for a single picture, or without sound), and a clock
// that passes 32 bits. bench/live_sound.cpp draws
// thousands more.
TEST(FlvSound, KeepsEveryBeepWithItsPictureOnDrawnCameras)
{
    // QIV_TEST_SEED judges the one camera again.
    const std::optional<uint64_t> given = SeedFromEnvironment();
    const uint64_t cameras = given ? 1 : kSanitized ? 20 : 200;
    const DrawnVerdict verdict = JudgeDrawnCameras(given.value_or(1), cameras, 20);
    EXPECT_GE(verdict.beeps, given ? 1 : 10 * cameras);
    EXPECT_EQ(verdict.lost, 0U) << verdict.report;
    EXPECT_EQ(verdict.camerasOff, 0U) << verdict.report;
    std::printf("%zu cameras, %zu beeps, the farthest %.1f ms from its picture\n%s", verdict.cameras, verdict.beeps,
                verdict.farthestMs, verdict.report.c_str());
}

// Where two runs' times first part, or nothing.
std::string FirstApart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    const auto [left, right] = std::ranges::mismatch(a, b);
    if (left == a.end() && right == b.end())
        return "";
    const auto shown = [](const std::vector<uint32_t>& times, std::vector<uint32_t>::const_iterator at) {
        return at == times.end() ? std::string("the end") : std::to_string(*at) + " ms";
    };
    return "frame " + std::to_string(left - a.begin()) + ": " + shown(a, left) + " against " + shown(b, right);
}

// What a player is sent is the same whether its audio thread takes each block at once or falls behind by up to half
// a second: a block is placed by what came before it, never by how far the pictures have gone on when it is read.
TEST(FlvSound, PlacesSoundByWhatCameBeforeItNotByWhenItIsRead)
{
    const std::optional<uint64_t> given = SeedFromEnvironment();
    const uint64_t first = given.value_or(1);
    const uint64_t count = given ? 1 : kSanitized ? 5 : 30;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const CameraShape shape = DrawCameraShape(seed);
        SCOPED_TRACE(shape.Describe());
        const CameraStream stream = MakeCameraStream(shape);
        const LiveTracksSent atOnce = SendThroughLiveTracks(stream);
        const LiveTracksSent behind = SendThroughLiveTracks(stream, 500, seed);
        EXPECT_GT(atOnce.soundTimes.size(), 10U);
        EXPECT_EQ(FirstApart(atOnce.soundTimes, behind.soundTimes), "") << "the sound's frames";
        EXPECT_EQ(atOnce.pictureTimes, behind.pictureTimes);
    }
}

} // namespace
} // namespace Qiv::Test
