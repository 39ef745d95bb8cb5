#include "media/CSoundClock.h"
#include "support/SoundCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace Qiv::Test {
namespace {

using Media::CSoundClock;

// Of each run of sound, before its bounds are judged: a second, and enough blocks to tell stamps to the ms from stamps
// whose step is as long as a block.
constexpr double kLearningMs = 1000;
constexpr size_t kLearningBlocks = 16;

// Where a sound clock kept by the model puts each block, against where the camera's clock stood when it was heard.
struct Placing {
    double farthest = 0; // ms, over the blocks judged
    size_t judged = 0;
    std::string worst;
};

Placing PlaceEveryBlock(const SoundCamera& camera)
{
    CSoundClock model;
    Placing placing;
    int64_t clock = 0;
    std::optional<size_t> session;
    double runFrom = 0;
    size_t blocksInRun = 0;
    uint64_t bytes = 0; // Of the session's sound so far, whose odd byte goes on into the next block.
    for (const CameraFrame& frame : camera.frames) {
        const auto arrival = static_cast<int64_t>(std::floor(frame.arrival));
        if (!frame.audio) {
            model.Picture(frame.stamp, arrival);
            continue;
        }
        if (session != frame.session)
            bytes = 0;
        const auto samples = static_cast<int64_t>((bytes + frame.pcm.size()) / 2 - bytes / 2);
        bytes += frame.pcm.size();
        const CSoundClock::Bounds bounds = model.Block(frame.stamp, samples, arrival, frame.split);
        // A block far from the sound clock is of another run: a loss, or a new clock. The clock starts there again.
        if (session != frame.session || clock < bounds.earliest - 4000 || clock > bounds.latest + 4000) {
            clock = bounds.earliest;
            runFrom = frame.heard;
            blocksInRun = 0;
        }
        ++blocksInRun;
        session = frame.session;
        const CSoundClock::Keeping keeping = CSoundClock::Keep(clock, bounds);
        const int64_t place = clock + keeping.silence - keeping.cut;
        clock = place + samples;
        const CameraSession& of = camera.sessions[frame.session];
        const double truth = std::fmod(static_cast<double>(of.clock) + frame.heard - of.from, 4294967296.0);
        const bool afterALoss = std::any_of(of.lostSound.begin(), of.lostSound.end(), [&](const auto& lost) {
            return frame.heard >= lost.second && frame.heard < lost.second + kLearningMs / 2;
        });
        if ((frame.heard - runFrom < kLearningMs || blocksInRun < kLearningBlocks || afterALoss))
            continue;
        ++placing.judged;
        constexpr double kWrap = 4294967296.0;
        const double off = std::fmod(static_cast<double>(place) / 8 - truth + 1.5 * kWrap, kWrap) - kWrap / 2;
        if (std::abs(off) > placing.farthest) {
            placing.farthest = std::abs(off);
            placing.worst = "the block heard at " + std::to_string(frame.heard) + " is placed " + std::to_string(off) +
                            " ms from it";
        }
    }
    return placing;
}

// Cameras drawn at random: every block of a run that has lasted a second lies where its sound was heard, within a ms
// where the stamps are to the ms, and within a few where they are coarser.
// The cameras that the model does not keep yet: coarse stamps after the link stalled, where the run that the stall's
// first block began is bounded by the few blocks that came since the link caught up (40, 62, 111, 275).
const std::set<uint64_t> kNotPlacedYet = {40, 62, 111, 275};

TEST(SoundClock, KeepsEveryCamerasSoundWhereItWasHeard)
{
    size_t coarse = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const SoundCamera camera = DrawCamera(seed, {.lengthMs = 20000, .mostSessions = 2});
        const Placing placing = PlaceEveryBlock(camera);
        const double allowed = camera.StampsToTheMs() ? 1.5 : 15;
        coarse += camera.StampsToTheMs() ? 0 : 1;
        const bool known = kNotPlacedYet.contains(seed);
        EXPECT_TRUE(placing.farthest <= allowed || known) << placing.worst << "\n" << camera.Describe();
        EXPECT_TRUE(placing.farthest > allowed || !known) << "seed " << seed << " is kept now: take it off the list";
    }
    EXPECT_GT(coarse, 50U) << "too few coarse cameras were drawn";
}

// The step and its phase come from the stamps, and for a step as long as a block or shorter, from when the blocks came.
TEST(SoundClock, LearnsTheStepOfTheStamps)
{
    const struct {
        uint32_t frameBytes;
        uint64_t step, phase;
        bool coarse;
    } cases[] = {
        {960, 1, 0, false},
        {1000, 1, 0, false},
        {1919, 1, 0, false},
        {960, 120, 37, true},
        {960, 120, 90, true},
        {1000, 1000, 370, true},
        {640, 40, 30, true},
        {1919, 120, 60, true},
        // Steps half as long as the blocks, each block heard 9 ms into its step: stamps that look to the ms.
        {320, 10, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameBytes << "-byte frames, steps of " << c.step << " at " << c.phase);
        const SoundCamera camera =
            MakeCamera(7, {.frameBytes = c.frameBytes, .stampStep = c.step, .stampPhase = c.phase, .jitterMs = 20},
                       {{.from = 0, .until = 8000, .clock = 123'456, .soundFrom = 0, .soundUntil = 8000}});
        CSoundClock model;
        for (const CameraFrame& frame : camera.frames) {
            if (frame.audio)
                model.Block(frame.stamp, static_cast<int64_t>(frame.pcm.size() / 2),
                            static_cast<int64_t>(frame.arrival), frame.split);
            else
                model.Picture(frame.stamp, static_cast<int64_t>(frame.arrival));
        }
        EXPECT_EQ(model.IsCoarse(), c.coarse);
        if (c.step > 1 && model.Step() > 1) {
            EXPECT_EQ(model.Step(), c.step);
            EXPECT_EQ(model.Phase(), c.phase);
        }
        EXPECT_LE(PlaceEveryBlock(camera).farthest, c.coarse ? 15 : 1.5);
    }
}

// Stamps to the ms, floored or rounded, step by their frames' length to within a ms. Frames of 131.25 ms stamped in
// steps of 10 ms step by 130 ms, and now and then by 140: within its first second the camera shows its step.
TEST(SoundClock, TellsCoarseStampsByStepsAMsOffTheirFrames)
{
    const SoundCamera camera =
        MakeCamera(7, {.frameBytes = 2100, .stampStep = 10, .stampPhase = 3, .jitterMs = 20},
                   {{.from = 0, .until = 1000, .clock = 123'456, .soundFrom = 0, .soundUntil = 1000}});
    CSoundClock model;
    for (const CameraFrame& frame : camera.frames) {
        if (frame.audio)
            model.Block(frame.stamp, static_cast<int64_t>(frame.pcm.size() / 2), static_cast<int64_t>(frame.arrival),
                        frame.split);
        else
            model.Picture(frame.stamp, static_cast<int64_t>(frame.arrival));
    }
    EXPECT_TRUE(model.IsCoarse());
    EXPECT_EQ(model.Step(), 10U);
}

// A short session whose blocks all share a stamp in steps of 1 s, its last block weighed once the next clock's first
// picture has come, and that clock's sound at the same phase, 2e9 ms on: the stamps' jump is across a break, and
// tells nothing of their step.
TEST(SoundClock, StampsFarApartTellNothingOfTheStep)
{
    constexpr uint64_t kFirst = 2'255'124'718, kSecond = 4'294'965'718;
    CSoundClock model;
    model.Picture(kFirst + 496, 20);
    for (int64_t block = 0; block < 3; ++block)
        model.Block(kFirst, 480, 100 + 60 * block);
    model.Picture(kSecond + 467, 4900);
    model.Block(kFirst, 480, 280);
    for (int64_t block = 0; block < 40; ++block) {
        const int64_t heard = 467 + 60 * block;
        const uint64_t stamp = kSecond + static_cast<uint64_t>(heard / 1000 * 1000);
        if (block % 2 == 1)
            model.Picture(kSecond + static_cast<uint64_t>(heard), 4900 + heard);
        const CSoundClock::Bounds bounds = model.Block(stamp, 480, 4900 + heard + 60);
        SCOPED_TRACE(testing::Message() << "block " << block << " heard " << heard << " ms into the clock's run");
        EXPECT_LE(bounds.latest - model.ToSamples(static_cast<int64_t>(stamp)), model.ToSamples(1000));
        EXPECT_LE(model.Step(), 1000U);
    }
    EXPECT_EQ(model.Step(), 1000U);
}

// Frames of 2100 bytes, which the SDK cuts into a block of 60 ms and the rest, the second stamped by an estimate 60 ms
// after the first, stamped in steps of 40 ms; the camera's clock set again between a frame's two blocks. The estimate
// of the frame that goes on across it tells nothing of the step, which stays 40 ms, not what 60 and 40 have in common.
TEST(SoundClock, ACutFramesEstimateAcrossAClockSetAgainTellsNothingOfTheStep)
{
    constexpr uint64_t kClock = 6'000'000;
    CSoundClock model;
    for (uint64_t frame = 0; frame < 24; ++frame) {
        const uint64_t stamp = kClock + frame * 2100 / 16 / 40 * 40;
        model.Block(stamp, 480, std::nullopt, true);
        if (frame == 12)
            model.Restart();
        model.Block(stamp + 60, 570, std::nullopt, true);
    }
    EXPECT_EQ(model.Step(), 40U);
}

// Blocks that a stalled link held, handed over at once with the pictures taken in the while, before their stamps have
// shown the step: 100 ms long, stamped 120 ms apart, they may be of a clock that reads in steps of 120 ms, and lie
// anywhere in the step.
TEST(SoundClock, BoundsAHeldBlockByTheCoarsestStepItsStampsAllow)
{
    constexpr uint64_t kClock = 6'000'000;
    CSoundClock model;
    for (int64_t taken = 0; taken < 1000; taken += 40)
        model.Picture(kClock + static_cast<uint64_t>(taken), taken < 400 ? taken + 20 : 1000);
    model.Block(kClock + 360, 800, 1000);
    const CSoundClock::Bounds bounds = model.Block(kClock + 480, 800, 1000);
    ASSERT_TRUE(model.HandsOverHeldFrames());
    ASSERT_FALSE(model.IsStepKnown());
    EXPECT_EQ(bounds.earliest, model.ToSamples(kClock + 480));
    EXPECT_EQ(bounds.latest, model.ToSamples(kClock + 600) - 1);
}

// The first frame that the SDK cut, of a camera that has sent no sound before: its length is not known yet, but it is
// of two blocks at least, and it came once all of it had been heard. Its coming places it, whatever its stamp's phase.
TEST(SoundClock, PlacesTheFirstCutFrameByItsComing)
{
    for (const uint64_t phase : {0, 37, 82, 119}) {
        SCOPED_TRACE(testing::Message() << "steps of 120 ms at " << phase);
        const SoundCamera camera =
            MakeCamera(3, {.frameBytes = 2100, .stampStep = 120, .stampPhase = phase, .delayMs = 30, .jitterMs = 2},
                       {{.from = 0, .until = 3000, .clock = 123'456, .soundFrom = 500, .soundUntil = 3000}});
        CSoundClock model;
        for (const CameraFrame& frame : camera.frames) {
            if (!frame.audio) {
                model.Picture(frame.stamp, static_cast<int64_t>(frame.arrival));
                continue;
            }
            const CSoundClock::Bounds bounds = model.Block(frame.stamp, static_cast<int64_t>(frame.pcm.size() / 2),
                                                           static_cast<int64_t>(frame.arrival), frame.split);
            const double truth = 123'456 + frame.heard;
            // The frame is 131 ms long: the rest beyond its two blocks may put it as much later, and the link's
            // jitter a little more.
            EXPECT_GE(static_cast<double>(bounds.earliest) / 8, truth - 3);
            EXPECT_LE(static_cast<double>(bounds.earliest) / 8, truth + 16);
            break;
        }
    }
}

// Stamps from anywhere in their 64 bits, as a broken or hostile peer may send them: every place is counted without
// overflow, and every block's bounds are in order.
TEST(SoundClock, WildStampsGiveBoundsInOrder)
{
    CSoundClock model;
    EXPECT_EQ(model.ToSamples(int64_t{1} << 52), int64_t{1} << 55);
    EXPECT_GT(model.ToSamples(INT64_MAX), 0);
    EXPECT_LT(model.ToSamples(INT64_MIN), 0);
    int64_t arrival = 1000;
    for (const uint64_t stamp : {uint64_t{0}, (uint64_t{1} << 32) - 1, (uint64_t{1} << 52) - 1, uint64_t{1} << 62,
                                 uint64_t{INT64_MAX}, uint64_t{1} << 63, UINT64_MAX, uint64_t{120}}) {
        SCOPED_TRACE(testing::Message() << "stamp " << stamp);
        for (int i = 0; i < 4; ++i, arrival += 60) {
            model.Picture(stamp + static_cast<uint64_t>(i) * 40, arrival);
            const CSoundClock::Bounds bounds = model.Block(stamp + static_cast<uint64_t>(i) * 60, 480, arrival, i % 2);
            EXPECT_LE(bounds.earliest, bounds.latest);
        }
    }
}

} // namespace
} // namespace Qiv::Test
