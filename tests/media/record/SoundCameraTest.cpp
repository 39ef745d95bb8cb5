// The shapes of sound that broke recordings before, recorded and judged by FFmpeg's decode against the true time at
// which each beep was heard.
#include "media/record/cameras/CameraRecording.h"
#include "support/Files.h"
#include "support/Sound.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <numbers>
#include <random>
#include <set>
#include <sstream>

namespace Qiv::Test {
namespace {

const Clip& TestClip()
{
    static const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 25});
    return clip;
}

const char* Name(QIVRECORDTYPE type)
{
    return type == QIVRECORDTYPE_AVI ? "AVI" : "MP4";
}

const char* Name(Feed feed)
{
    return feed == Feed::AsItComes ? "as it comes" : feed == Feed::Jostled ? "jostled" : "from a backlog";
}

// Records the camera in each format and feed asked for, and expects every file to pass.
void ExpectKept(const SoundCamera& camera, std::initializer_list<QIVRECORDTYPE> types,
                std::initializer_list<Feed> feeds)
{
    const CTempDir folder;
    for (const QIVRECORDTYPE type : types) {
        for (const Feed feed : feeds) {
            const std::string path = folder / (std::string("camera.") + (type == QIVRECORDTYPE_AVI ? "avi" : "mp4"));
            const CameraVerdict verdict = Judge(camera, RecordCamera(camera, TestClip(), type, feed, path), type);
            std::cout << Name(type) << ", fed " << Name(feed) << ": " << verdict.Describe() << std::endl;
            EXPECT_TRUE(verdict.passed) << camera.Describe();
        }
    }
}

constexpr double kShapeMs = 20000;
constexpr uint64_t kOnAStep = 6'000'000; // A multiple of 120 and of 1000.

SoundCamera OneSession(uint32_t frameBytes, uint64_t step, uint64_t clock, double ppm = 0, double lengthMs = kShapeMs)
{
    return MakeCamera(clock, {.frameBytes = frameBytes, .stampStep = step, .ppm = ppm, .delayMs = 30, .jitterMs = 10},
                      {{.from = 0, .until = lengthMs, .clock = clock, .soundFrom = 0, .soundUntil = lengthMs}});
}

// A camera whose clock reads in steps coarser than its blocks, whatever the phase of the steps against its pictures.
TEST(SoundShapes, CoarseStampsAtAnyPhaseKeepTheirPictures)
{
    const struct {
        uint64_t step, into;
    } cases[] = {{120, 0}, {120, 37}, {120, 90}, {1000, 370}, {1000, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stamps in steps of " << c.step << " ms, " << c.into << " ms into a step");
        std::cout << "stamps in steps of " << c.step << " ms, " << c.into << " ms into a step" << std::endl;
        ExpectKept(OneSession(960, c.step, kOnAStep + c.into), {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4},
                   {Feed::AsItComes, Feed::FromABacklog});
    }
}

TEST(SoundShapes, FramesOf1919BytesStampedBySecondsAcrossA32BitWrap)
{
    ExpectKept(OneSession(1919, 1000, (uint64_t{1} << 32) - 5000 - 270), {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4},
               {Feed::AsItComes});
}

// Sound stamped by seconds that begins with a beep a little after the first picture, its first block come after a few
// pictures: those pictures tell how long the link takes, and so where the block began.
TEST(SoundShapes, SoundStampedBySecondsThatBeginsAfterTheFirstPicture)
{
    const SoundCamera camera = MakeCamera(
        174, {.frameRate = 20, .frameBytes = 1600, .stampStep = 1000, .delayMs = 17, .jitterMs = 15},
        {{.from = 0, .until = 8000, .clock = kOnAStep + 525, .soundFrom = 60, .soundUntil = 8000, .beepFirst = true}});
    ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
}

// A camera whose sound is coded on a clock of its own, 100 ppm fast or slow against the clock that stamps it, in
// frames of 1000 bytes stamped to the ms. Over an hour the sound made runs 360 ms ahead of its stamps or behind them:
// the file keeps it to them by leaving sound out or by silence. Under a sanitizer ten minutes keep the rate and still
// drift 60 ms, three times what an AVI allows.
// It is fed from a backlog, the fastest way through an hour: a recorder writes the same file however far behind it
// reads, which AFileIsTheSameHoweverItsRecorderReads holds it to.
void ExpectAnHourKept(double ppm)
{
    constexpr double kHourMs = kSanitized ? 600'000 : 3'600'000;
    ExpectKept(OneSession(1000, 1, kOnAStep, ppm, kHourMs), {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4},
               {Feed::FromABacklog});
}

TEST(SoundShapes, ASoundClock100PpmFastForAnHour)
{
    ExpectAnHourKept(100);
}

TEST(SoundShapes, ASoundClock100PpmSlowForAnHour)
{
    ExpectAnHourKept(-100);
}

// Session one; a session of one picture on a new clock, without sound; a third clock whose sound begins 100 ms after
// its pictures.
TEST(SoundShapes, ADoubleRestartWithASoundlessLoneSession)
{
    const SoundCamera camera =
        MakeCamera(42, {.frameBytes = 1000, .delayMs = 30, .jitterMs = 5},
                   {{.from = 0, .until = 2880, .clock = kOnAStep, .soundFrom = 0, .soundUntil = 2880},
                    {.from = 3100, .until = 3100, .clock = 1036, .sound = false},
                    {.from = 3250,
                     .until = kShapeMs,
                     .clock = 1030,
                     .soundFrom = 3350,
                     .soundUntil = kShapeMs,
                     .beepFirst = true}});
    ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
}

// A camera that comes back on a new clock twice, its sound beginning 0.2 s before its pictures, over a link that varies
// by 28 ms. The new clock's first picture alone came later after its stamp than the link's least by about as much, and
// the blocks weighed against it seemed to come before they were heard, as from a sender that sends a block as it
// begins: from then on no block was placed by its coming, and the third clock's sound went on behind the sound
// written, 0.11 s late to the end of the file.
TEST(SoundShapes, ANewClocksSoundBeforeItsPicturesOverALinkThatVaries)
{
    for (const uint64_t seed : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const SoundCamera camera =
            MakeCamera(seed, {.frameBytes = 960, .stampStep = 10, .stampPhase = 7, .delayMs = 34, .jitterMs = 28},
                       {{.from = 0, .until = 2260, .clock = 2314612869, .soundFrom = 66, .soundUntil = 2600},
                        {.from = 3062, .until = 5186, .clock = 17027, .soundFrom = 2800, .soundUntil = 5142},
                        {.from = 5638, .until = 9000, .clock = 4076, .soundFrom = 5441, .soundUntil = 9000}});
        ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
    }
}

// A recording whose sound begins with a beep in a stall of 2.6 s, its frames of 100 ms stamped by the second over a
// link that varies by 2 ms. Before the stamps had shown their step, the run's first blocks went by the stamps of the
// blocks handed over with them alone, at the earliest of the frame that those allow, 70 ms before they were heard,
// though the blocks that came as the link went again place the run to a few ms.
TEST(SoundShapes, SoundBegunInAStallBeforeItsStampsShowTheirStep)
{
    const SoundCamera camera =
        MakeCamera(3, {.frameBytes = 1600, .stampStep = 1000, .stampPhase = 472, .delayMs = 98, .jitterMs = 2},
                   {{.from = 0,
                     .until = 3577,
                     .clock = 1738046987,
                     .soundFrom = 256,
                     .soundUntil = 3472,
                     .stalls = {{383, 2997}},
                     .beepFirst = true}});
    ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
}

// A link that holds the camera's frames for a while and then hands them all over at once, the camera's clock going on:
// when they came tells nothing of when they were sent until the link has caught up. Stamps to the ms and stamps in
// steps of 120 ms, two blocks to a step; a stall shorter than the wait for sound and one longer.
TEST(SoundShapes, ALinkThatStallsAndHandsOverWhatItHeld)
{
    const struct {
        uint64_t step;
        double stallMs;
    } cases[] = {{1, 400}, {1, 5500}, {120, 400}, {120, 5500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stamps in steps of " << c.step << " ms, a stall of " << c.stallMs << " ms");
        std::cout << "stamps in steps of " << c.step << " ms, a stall of " << c.stallMs << " ms" << std::endl;
        const SoundCamera camera =
            MakeCamera(c.step, {.frameRate = 20, .stampStep = c.step, .delayMs = 20, .jitterMs = 5},
                       {{.from = 0,
                         .until = kShapeMs,
                         .clock = kOnAStep + 37,
                         .soundFrom = 0,
                         .soundUntil = kShapeMs,
                         .stalls = {{4000, 4000 + c.stallMs}}}});
        ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
    }
}

// The link stalls for 2 s just after the sound begins, stamped by the second, before the stamps have shown their step.
// The stamps of the blocks that the link hands over bound the run's first block to a frame, late in which it began,
// and only past the next step, 22 blocks on for blocks of 40 ms; the blocks that come after them, as the link goes
// again, place it within that frame.
TEST(SoundShapes, ARunThatBeginsHeldIsPlacedByTheBlocksAfterTheStall)
{
    const struct {
        uint32_t frameBytes;
        double soundFrom; // The next step begins at 963 ms.
    } cases[] = {{960, 718}, {640, 118}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames of " << c.frameBytes << " bytes");
        std::cout << "frames of " << c.frameBytes << " bytes" << std::endl;
        const SoundCamera camera = MakeCamera(
            7, {.frameRate = 15, .frameBytes = c.frameBytes, .stampStep = 1000, .delayMs = 30, .jitterMs = 10},
            {{.from = 0,
              .until = 6000,
              .clock = kOnAStep + 37,
              .soundFrom = c.soundFrom,
              .soundUntil = 6000,
              .stalls = {{c.soundFrom + 30, 2750}},
              .beepFirst = true}});
        ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
    }
}

// Fills every block the camera sends with noise, whose every sample tells whether it is the camera's, in place of its
// beeps; gives the bytes of the blocks that `keep` takes, in the order they were heard.
template <typename Keep>
Bytes FillWithNoise(SoundCamera& camera, std::mt19937& random, Keep keep)
{
    Bytes stream;
    for (CameraFrame& frame : camera.frames) {
        if (!frame.audio)
            continue;
        for (uint8_t& byte : frame.pcm)
            byte = static_cast<uint8_t>(random());
        if (keep(frame))
            stream.insert(stream.end(), frame.pcm.begin(), frame.pcm.end());
    }
    camera.beeps.clear();
    return stream;
}

// The camera recorded to an AVI, fed so, as FFmpeg decodes its sound.
std::vector<int16_t> RecordedSound(const SoundCamera& camera, Feed feed)
{
    const CTempDir folder;
    const std::string path = folder / "sound.avi";
    RecordCamera(camera, TestClip(), QIVRECORDTYPE_AVI, feed, path);
    return DecodeSound(path);
}

// The sound lost for a second, in frames of an odd length: what comes after is whole samples, as the camera made
// them, not halves of two. Noise shows a byte out of place where a beep's onset would not. After an odd number of
// frames lost, the first frame after the gap begins with the second half of a sample.
TEST(SoundShapes, FramesOf1919BytesAcrossAGapKeepWholeSamples)
{
    constexpr double kFrameMs = 1919 / 16.0;
    for (const int lost : {8, 3}) {
        SCOPED_TRACE(testing::Message() << lost << " frames lost");
        const double lostFrom = 25 * kFrameMs + 1;
        const double lostUntil = lostFrom + lost * kFrameMs;
        SoundCamera camera = MakeCamera(7, {.frameBytes = 1919, .delayMs = 30, .jitterMs = 5},
                                        {{.from = 0,
                                          .until = 6000,
                                          .clock = kOnAStep,
                                          .soundFrom = 0,
                                          .soundUntil = 6000,
                                          .lostSound = {{lostFrom, lostUntil}}}});
        std::mt19937 random(7);
        std::optional<size_t> firstAfter; // Of the frames, counted from the first the camera made.
        const Bytes stream = FillWithNoise(camera, random, [&](const CameraFrame& frame) {
            if (frame.heard > lostUntil)
                firstAfter = firstAfter.value_or(static_cast<size_t>(std::llround(frame.heard / kFrameMs)));
            return frame.heard > lostUntil;
        });
        ASSERT_TRUE(firstAfter);
        // The camera's sound after the gap, as the 16-bit samples it heard: a frame of an odd place begins within one.
        const size_t skip = *firstAfter % 2;
        std::vector<int16_t> after((stream.size() - skip) / 2);
        std::memcpy(after.data(), stream.data() + skip, after.size() * 2);

        const std::vector<int16_t> decoded = RecordedSound(camera, Feed::AsItComes);
        // Runs of 64 samples from all over the sound after the gap, each found whole in the file.
        constexpr size_t kRun = 64;
        size_t found = 0, runs = 0;
        for (size_t at = 0; at + kRun <= after.size(); at += after.size() / 20) {
            ++runs;
            const std::span run(after.data() + at, kRun);
            found += std::ranges::search(decoded, run).empty() ? 0 : 1;
        }
        EXPECT_EQ(found, runs) << "samples after the gap are not the camera's";
    }
}

// The camera came back on a new clock, in frames of an odd length: the new clock's sound is whole samples, as the
// camera made them, wherever its first stamp lies against the last clock's. Stamped inside the last clock's last frame,
// it does not go on from it; stamped near 0, after a clock far from its wrap, it is not the far side of a wrap behind
// which whole frames were lost, whichever number of them the stamps would count.
TEST(SoundShapes, ANewClocksFramesOfAnOddLengthKeepWholeSamples)
{
    constexpr double kFrameMs = 1919 / 16.0;
    const auto make = [](uint64_t secondClock) {
        return MakeCamera(7, {.frameBytes = 1919, .delayMs = 30, .jitterMs = 5},
                          {{.from = 0, .until = 3000, .clock = kOnAStep, .soundFrom = 0, .soundUntil = 3000},
                           {.from = 3600, .until = 6000, .clock = secondClock, .soundFrom = 3600, .soundUntil = 6000}});
    };
    uint64_t lastStamp = 0;
    for (const CameraFrame& frame : make(kOnAStep + 5000).frames)
        if (frame.audio && frame.session == 0)
            lastStamp = frame.stamp;
    // Where the stamps would put the new clock's first frame whole frames after the last one, past a wrap.
    const uint64_t toWrap = (uint64_t{1} << 32) - lastStamp;
    const auto pastAWrap = [&](uint64_t frames) {
        return static_cast<uint64_t>(std::llround(static_cast<double>(frames) * kFrameMs)) - toWrap;
    };
    const auto frames = static_cast<uint64_t>(std::ceil(static_cast<double>(toWrap) / kFrameMs));
    const struct {
        const char* name;
        uint64_t clock;
    } cases[] = {
        {"stamped 70 ms into the last clock's last frame", lastStamp + 70},
        {"near 0, an even number of frames on past a wrap", pastAWrap(frames + frames % 2)},
        {"near 0, an odd number of frames on past a wrap", pastAWrap(frames + 1 - frames % 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundCamera camera = make(c.clock);
        std::mt19937 random(7);
        const Bytes stream = FillWithNoise(camera, random, [](const CameraFrame& frame) { return frame.session == 1; });
        std::vector<int16_t> after(stream.size() / 2);
        std::memcpy(after.data(), stream.data(), after.size() * 2);

        const std::vector<int16_t> decoded = RecordedSound(camera, Feed::AsItComes);
        // Runs of 64 samples from all over the new clock's sound, each found whole in the file.
        constexpr size_t kRun = 64;
        size_t found = 0, runs = 0;
        for (size_t at = 0; at + kRun <= after.size(); at += after.size() / 20) {
            ++runs;
            found += std::ranges::search(decoded, std::span(after.data() + at, kRun)).empty() ? 0 : 1;
        }
        EXPECT_EQ(found, runs) << "the new clock's samples are not the camera's";
    }
}

// Sound stamped by the second, lost for 0.9 s across a step inside a stall of 2.2 s: the link hands over the blocks
// before the loss and after it in one ms, so that neither a block's stamp against the last one's nor their coming
// shows the loss; only the stamps of the run together do. Taken as going on, the run placed the first block that came
// as the link went again before its stamp, and that block was left out whole as if it lay over the sound written.
// Every block heard after the loss is in the file, noise being told from noise only by its samples: the middle of each,
// since a few samples of a block's front may go to keep the sound inside its stamps.
TEST(SoundShapes, SoundLostInsideAStallStampedBySecondsKeepsWhatCameAfter)
{
    constexpr double kLostFrom = 1300, kLostUntil = 2200, kStallUntil = 3200, kJudgedUntil = 5000;
    SoundCamera camera = MakeCamera(5, {.frameRate = 25, .stampStep = 1000, .delayMs = 30, .jitterMs = 10},
                                    {{.from = 0,
                                      .until = 6000,
                                      .clock = kOnAStep + 37,
                                      .soundFrom = 0,
                                      .soundUntil = 6000,
                                      .lostSound = {{kLostFrom, kLostUntil}},
                                      .stalls = {{1000, kStallUntil}}}});
    std::mt19937 random(5);
    std::vector<std::vector<int16_t>> after; // The middle of each block heard after the loss.
    for (CameraFrame& frame : camera.frames) {
        if (!frame.audio)
            continue;
        for (uint8_t& byte : frame.pcm)
            byte = static_cast<uint8_t>(random());
        if (frame.heard > kLostUntil && frame.heard < kJudgedUntil) {
            std::vector<int16_t> samples(frame.pcm.size() / 2);
            std::memcpy(samples.data(), frame.pcm.data(), samples.size() * 2);
            after.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2 - 32),
                               samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2 + 32));
        }
    }
    ASSERT_GT(after.size(), 30U);
    camera.beeps.clear();
    const CTempDir folder;
    for (const Feed feed : {Feed::AsItComes, Feed::FromABacklog}) {
        SCOPED_TRACE(testing::Message() << "fed " << Name(feed));
        const std::string path = folder / "noise.avi";
        RecordCamera(camera, TestClip(), QIVRECORDTYPE_AVI, feed, path);
        const std::vector<int16_t> decoded = DecodeSound(path);
        size_t found = 0;
        for (const auto& middle : after)
            found += std::ranges::search(decoded, middle).empty() ? 0 : 1;
        EXPECT_EQ(found, after.size()) << "blocks sent after the loss are missing from the file";
    }
}

// A camera whose sound is a steady 1 kHz tone, cut into blocks that repeat each other byte for byte, stamped in steps
// of 120 ms.
SoundCamera SteadyTone()
{
    SoundCamera camera = OneSession(960, 120, kOnAStep + 37);
    for (CameraFrame& frame : camera.frames) {
        if (!frame.audio)
            continue;
        for (size_t i = 0; i + 1 < frame.pcm.size(); i += 2) {
            const auto sample = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * (i / 2) / 8000.0));
            std::memcpy(frame.pcm.data() + i, &sample, sizeof sample);
        }
    }
    camera.beeps.clear();
    return camera;
}

// A steady tone cut into blocks that repeat each other byte for byte, stamped in steps of 120 ms: every block is
// sound, none a repeat.
TEST(SoundShapes, ASteadyToneStampedCoarselyIsKeptWhole)
{
    const SoundCamera camera = SteadyTone();
    const CTempDir folder;
    for (const QIVRECORDTYPE type : {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}) {
        SCOPED_TRACE(Name(type));
        const std::string path = folder / (type == QIVRECORDTYPE_AVI ? "tone.avi" : "tone.mp4");
        const CameraFile file = RecordCamera(camera, TestClip(), type, Feed::AsItComes, path);
        const std::vector<int16_t> sound = DecodeSound(path);
        // Quiet stretches of 10 ms, in the sound between the first and the last picture: after it the sound ends, and
        // the coder fills its last frame with silence.
        constexpr size_t kStretch = 80;
        ASSERT_FALSE(file.shown.empty());
        const size_t end = std::min(sound.size() - 800, static_cast<size_t>(file.shown.back() * 8));
        size_t quiet = 0, stretches = 0;
        for (size_t at = 800; at + kStretch <= end; at += kStretch, ++stretches) {
            const auto loudest = std::ranges::max(std::span(sound).subspan(at, kStretch), {},
                                                  [](int16_t sample) { return std::abs(sample); });
            quiet += std::abs(loudest) < 2000 ? 1 : 0;
        }
        EXPECT_GT(stretches, (kShapeMs - 1000) / 10);
        EXPECT_EQ(quiet, 0U) << "of " << stretches << " stretches of 10 ms";
    }
}

// The seeds of a run of drawn cameras: a fixed set, or the one QIV_TEST_SEED gives, to make a case again.
std::vector<uint64_t> Seeds(uint64_t first, size_t count)
{
    if (const char* given = std::getenv("QIV_TEST_SEED"))
        return {std::strtoull(given, nullptr, 10)};
    std::vector<uint64_t> seeds(count);
    for (size_t i = 0; i < count; ++i)
        seeds[i] = first + i;
    return seeds;
}

// The first records of a recording that began as the link handed over what it held, as a camera sent them: its sound
// in frames of 120 ms, sent once heard as two blocks of the frame's stamp; pictures every 50 ms; each record as kind
// and stamp, in the order the link handed them over.
constexpr std::string_view kHandedOverAtTheStart =
    "A2280 A2280 V2519 A2400 A2400 V2569 V2619 A2520 A2520 V2669 V2719 A2640 A2640 V2769 V2819 V2869 V2919 A2760 "
    "A2760 V2969 A2880 A2880 V3019 V3069 A3000 V3119 V3169 A3000 A3120 V3219 A3120 V3269 V3319 V3369 V3419 A3240 "
    "A3240 V3469 A3360 V3519 V3569 A3360 A3480 A3480 V3619 V3669 A3600 V3719 V3769 V3819 V3869 A3600 A3720 A3720 "
    "A3840 V3919 V3969 A3840 V4019 V4069";

// A recording that begins inside such a handover. Drawn: how fast the link hands the records over, and how far before
// the step of stamps its first picture lies. Nothing was lost, so the only silence before sound in the file is the time
// between its first picture and the first step it holds whole, and the 20 ms at most by which an AVI parts its sound
// from its pictures.
TEST(SoundShapes, AFileBegunAsTheLinkHandsOverAddsNoSilence)
{
    constexpr uint32_t kBlockBytes = 960;
    for (const uint64_t seed : Seeds(1, 12)) {
        std::mt19937_64 draw(seed);
        const double gapMs = std::uniform_real_distribution<double>(0.05, 0.6)(draw);
        const uint64_t before = std::uniform_int_distribution<uint64_t>(1, 49)(draw);
        SCOPED_TRACE(testing::Message() << "QIV_TEST_SEED=" << seed << ": a record handed over every " << gapMs
                                        << " ms, the first picture " << before << " ms before a step");
        std::cout << "seed " << seed << ": a record every " << gapMs << " ms, the first picture " << before
                  << " ms before a step" << std::endl;
        SoundCamera camera{.shape = {.frameRate = 20, .frameBytes = 2 * kBlockBytes, .stampStep = 120}};
        std::istringstream records{std::string(kHandedOverAtTheStart)};
        size_t pictures = 0;
        double came = 0;
        for (std::string record; records >> record;
             came += std::uniform_real_distribution<double>(0, 2 * gapMs)(draw)) {
            CameraFrame frame{.arrival = came, .audio = record[0] == 'A', .stamp = std::stoull(record.substr(1))};
            if (frame.audio) {
                frame.pcm.resize(kBlockBytes);
                for (uint8_t& byte : frame.pcm)
                    byte = static_cast<uint8_t>(draw() | 1); // Never a sample of silence.
            } else {
                frame.stamp -= before - 1;
                frame.picture = pictures++;
            }
            frame.heard = static_cast<double>(frame.stamp);
            camera.frames.push_back(std::move(frame));
        }
        const uint64_t first = camera.Pictures().front()->stamp;
        camera.sessions = {{.from = double(first),
                            .until = double(first + 1550),
                            .clock = first,
                            .soundFrom = 2280,
                            .soundUntil = 3960}};
        for (const Feed feed : {Feed::AsItComes, Feed::FromABacklog}) {
            SCOPED_TRACE(testing::Message() << "fed " << Name(feed));
            const std::vector<int16_t> sound = RecordedSound(camera, feed);
            ASSERT_TRUE(std::ranges::any_of(sound, [](int16_t sample) { return sample != 0; }));
            size_t longest = 0;
            for (auto quiet = sound.begin(); quiet != sound.end();) {
                const auto loud = std::find_if(quiet, sound.end(), [](int16_t sample) { return sample != 0; });
                if (loud != sound.end()) // Past the last block the file keeps its pictures' time as silence.
                    longest = std::max(longest, static_cast<size_t>(loud - quiet));
                quiet = std::find(loud, sound.end(), int16_t{0});
            }
            std::cout << "  fed " << Name(feed) << ": " << longest << " samples of silence in a row at the most"
                      << std::endl;
            EXPECT_LE(longest, (before + 20) * 8)
                << "samples of silence in a row, against the time before the step and 20 ms that an AVI may part the "
                   "streams by";
        }
    }
}

// Frames of an odd length under stamps coarser than the ms, from the first frame on: every sample in the file is one
// the camera made, not halves of two, though the stamps have not shown their step when the second frame comes and a
// frame's stamp may lie a whole step after the last one's. Drawn: the frames' length, the step and where the clock
// stands in it.
TEST(SoundShapes, FramesOfAnOddLengthUnderCoarseStampsKeepWholeSamples)
{
    for (const uint64_t seed : Seeds(1, 16)) {
        std::mt19937 draw(static_cast<uint32_t>(seed));
        const uint32_t frameBytes = std::uniform_int_distribution(0, 1)(draw) == 0 ? 959 : 1919;
        const uint64_t steps[] = {40, 120, 1000};
        const uint64_t step = steps[std::uniform_int_distribution(0, 2)(draw)];
        const uint64_t phase = std::uniform_int_distribution<uint64_t>(0, step - 1)(draw);
        SCOPED_TRACE(testing::Message() << "QIV_TEST_SEED=" << seed << ": frames of " << frameBytes
                                        << " bytes stamped in steps of " << step << " ms at " << phase);
        SoundCamera camera =
            MakeCamera(seed, {.frameBytes = frameBytes, .stampStep = step, .delayMs = 30, .jitterMs = 5},
                       {{.from = 0, .until = 3000, .clock = kOnAStep + phase, .soundFrom = 0, .soundUntil = 3000}});
        const Bytes stream = FillWithNoise(camera, draw, [](const CameraFrame&) { return true; });
        // The camera's samples, and the same bytes a byte on, as halves of two samples would sound.
        std::vector<int16_t> samples(stream.size() / 2), halves((stream.size() - 1) / 2);
        std::memcpy(samples.data(), stream.data(), samples.size() * 2);
        std::memcpy(halves.data(), stream.data() + 1, halves.size() * 2);

        const std::vector<int16_t> decoded = RecordedSound(camera, Feed::FromABacklog);
        // Runs of 64 samples from all over the camera's sound: each found whole in the file, or left out where the
        // sound ran ahead of its stamps, but never found as halves.
        constexpr size_t kRun = 64;
        size_t runs = 0, whole = 0;
        std::vector<size_t> halved;
        for (size_t at = samples.size() / 20; at + kRun <= halves.size(); at += samples.size() / 20) {
            ++runs;
            whole += std::ranges::search(decoded, std::span(samples.data() + at, kRun)).empty() ? 0 : 1;
            if (!std::ranges::search(decoded, std::span(halves.data() + at, kRun)).empty())
                halved.push_back(at * 2 / frameBytes);
        }
        EXPECT_TRUE(halved.empty()) << "the samples of frames " << testing::PrintToString(halved)
                                    << " are built of halves of two";
        EXPECT_GE(whole * 4, runs * 3) << whole << " of " << runs << " runs of the camera's samples are in the file";
    }
}

constexpr CameraLimits kDrawn{.lengthMs = 8000, .mostSessions = 3};

// What a recorder writes is a function of the records and the times they came, never of when its thread reads them:
// one camera fed as it comes, jostled by pauses between the puts, and from a backlog gives the same file.
TEST(SoundCameras, AFileIsTheSameHoweverItsRecorderReads)
{
    std::vector<SoundCamera> cameras;
    cameras.push_back(SteadyTone());
    for (const uint64_t seed : Seeds(500, kSanitized ? 4 : 16))
        cameras.push_back(DrawCamera(seed, kDrawn));
    if (!std::getenv("QIV_TEST_SEED")) {
        // Its first block came after a stall, long after the first picture: from a backlog, that picture was put with
        // the block and not yet looked at, and the sound clock weighed the block without it.
        cameras.push_back(DrawCamera(2003499, kDrawn));
        // Its first block, of a new clock, came over a second after the lone picture of a soundless session: from a
        // backlog, the block was read while that picture was held, and counted on its clock's 32-bit wrap near that
        // picture's stamp, not near the new clock's pictures that came before it.
        cameras.push_back(DrawCamera(582, kDrawn));
        // The same 0.72 s after the last picture of a soundless session, whose pictures, read as they came, went as
        // they came once their wait for sound had run out.
        cameras.push_back(DrawCamera(793, kDrawn));
    }
    const CTempDir folder;
    for (const SoundCamera& camera : cameras) {
        std::cout << camera.Describe() << std::endl;
        std::optional<std::pair<std::vector<double>, std::vector<int16_t>>> first;
        for (const Feed feed : {Feed::AsItComes, Feed::Jostled, Feed::FromABacklog}) {
            const std::string path = folder / "camera.avi";
            const CameraFile file = RecordCamera(camera, TestClip(), QIVRECORDTYPE_AVI, feed, path);
            std::pair made{file.shown, DecodeSound(path)};
            if (!first) {
                first = std::move(made);
                continue;
            }
            EXPECT_EQ(made.first, first->first) << "pictures differ, fed " << Name(feed) << ": " << camera.Describe();
            const auto [differs, _] = std::ranges::mismatch(made.second, first->second);
            EXPECT_TRUE(made.second == first->second)
                << "sound differs from sample " << differs - made.second.begin() << " of " << made.second.size() << " ("
                << first->second.size() << " as it comes), fed " << Name(feed) << ": " << camera.Describe();
        }
    }
}

// Each drawn camera is recorded in one format and fed one way, by its seed.
std::pair<QIVRECORDTYPE, Feed> DrawnRoad(uint64_t seed)
{
    return {seed % 2 == 0 ? QIVRECORDTYPE_AVI : QIVRECORDTYPE_MP4,
            seed / 2 % 2 == 0 ? Feed::AsItComes : Feed::FromABacklog};
}

CameraVerdict RecordDrawn(const SoundCamera& camera, const CTempDir& folder)
{
    const auto [type, feed] = DrawnRoad(camera.seed);
    const std::string path = folder / (type == QIVRECORDTYPE_AVI ? "camera.avi" : "camera.mp4");
    return Judge(camera, RecordCamera(camera, TestClip(), type, feed, path), type);
}

// Cameras of the longer run that the recorder or its judge once got wrong, each with what went wrong.
TEST(SoundCameras, CamerasOfTheLongRunKeepTheirBeeps)
{
    const struct {
        uint64_t seed;
        const char* what;
    } cases[] = {
        {1004094, "a new clock's pictures went alone up to its 32-bit wrap, and its first block, before the wrap, "
                  "came with the picture after it: the block was left on the last clock's place, and 2^31 ms of "
                  "silence led up to it"},
        {1003647, "a beep at a new clock's first picture, a second after a lone picture without sound, lay in the "
                  "MP4's first AAC frames, which a decoder makes without the ones before them"},
        {1001036, "the link stalled for 2 s while the clock wrapped at 32 bits: the sound that it held, handed over "
                  "behind the pictures taken after it, seemed of another clock beside them, and went 1.2 s late, "
                  "where the pictures stood when it came"},
        {1001208, "the last clock's sound went on 300 ms after its last picture; the new clock's first picture, "
                  "written before its sound came, was put a seam after the last picture, and the new sound that "
                  "began with a beep lay over the old sound and lost its front"},
        {1002222, "the same with the new clock's first picture and block weighed together: the old sound went on "
                  "56 ms after its last picture, and the new sound's first 56 ms were left out"},
        {1004321, "the same in an MP4 whose stamps are to the ms: the beep that began the new sound lay 28.6 ms "
                  "after its picture"},
        {2002950, "a lone picture on a new clock, without sound, went alone once its wait for sound had run out, a "
                  "seam after the last picture, though the last clock's sound went on 255 ms past that picture; the "
                  "next clock's pictures followed it, and their sound, which began with a beep, lay over the old "
                  "sound and was cut"},
        {2001197, "the same in an MP4 fed as it comes, stamps in steps of 40 ms and frames of 2100 bytes, the old "
                  "sound 315 ms past its last picture"},
        {1003837, "a new clock's pictures all came before its first block, which went on alone at the end: it was "
                  "put by the last clock's shift, 2^32 ms ahead across that clock's wrap, and so behind the sound "
                  "written, 400 ms before its picture"},
        {1001275, "the camera came back on a clock 61 ms behind the last, too little for one picture's delay to tell: "
                  "the new sound was placed by the last clock's link, 58 ms late"},
        {1003364, "the same on a clock 61 ms ahead of the last, its sound beginning before its pictures: 21 ms early"},
        {1002289, "the same on a clock 63 ms behind the last, a second after the link had stalled for 0.45 s: the "
                  "pictures it had held made its delays seem to vary by as much, so the new clock's pictures were "
                  "taken as the last clock's, and its sound went 62 ms late"},
        {1002969, "the camera came back for 0.1 s without sound on a clock 29 ms ahead of the last, too little for "
                  "one picture's delay to tell: its first picture was put by its stamp, shown 30 ms longer after the "
                  "last than the camera took it"},
        {1001920, "the same with sound, on a clock 80 ms ahead of the last: the gap was shown 46 ms too long"},
        {1001443, "the same on a clock 63 ms ahead of the last over a link that varies by 26 ms, its sound beginning "
                  "0.3 s before its pictures: the gap was shown 62 ms too long"},
        {1003707, "the link stalled just after the sound's first block, whose coming placed it 59 ms after its stamp; "
                  "the stamps, in steps of 120 ms as long as the blocks, looked to the ms, and each block the link "
                  "held was put at its stamp: the sound went 59 ms early"},
        {1001354, "sound was lost for 0.2 s within one step of stamps by seconds while the link stalled for 2.4 s: "
                  "once it caught up, the delays of the pictures it had held made the link seem to vary by seconds, "
                  "so the blocks that came later than the run's soonest were not taken to follow a loss, and the "
                  "sound was placed as if none had been lost, 0.2 s early"},
        {1002398, "pictures and sound were lost for 1.4 s while the link stalled for 3.6 s: the blocks it handed over "
                  "after the last picture before the loss were weighed against the first picture after it, whose "
                  "stamp, 1.4 s on, showed no handover, and were all placed by their one coming, as if heard at "
                  "once: all but the first were cut"},
        {1001431, "sound was lost for 0.7 s up to a stall of 0.5 s: the first block after the loss came in one ms "
                  "with the first picture the link had held, whose delay had jumped by 0.5 s; by their delays the "
                  "two seemed of two clocks, and the block went on right behind the sound written, 0.66 s early"},
        {1003879, "pictures were lost for 2 s inside a stall of 3.6 s: the first picture after the loss came in the "
                  "same ms as the last before it, its stamp 2 s on, and was taken for a clock set again; the sound "
                  "was moved 2 s back with it, over the sound handed over before it, and a beep was lost"},
        {1002955, "pictures and sound were lost for 1.5 s into a stall of 0.5 s: the last block before the loss, "
                  "which came 1.6 s before the first picture after it, was bounded by that picture's delay, which had "
                  "jumped with the stall; taken for the sound of a clock set again, it moved that picture on, and a "
                  "gap of 1.53 s was shown for 1.67 s"},
        {1000163, "the same with pictures and sound lost for 1.7 s while the link stalled for 1.9 s: a gap of 1.77 s "
                  "was shown for 2 s"},
        {2000610, "frames of 2100 bytes, which the SDK cuts in two, stamped in steps of 120 ms, then a lone picture "
                  "3 s on: the clock was set again between a frame's two blocks, whose second, stamped by estimate "
                  "60 ms on, showed a step of 60 ms, and the next clock's sound went 120 ms early, a beep 41 ms "
                  "before its picture"},
        {2002366, "the link stalled for 3.5 s, longer than the pictures remembered, and pictures were lost from "
                  "0.35 s before it caught up until 0.3 s after: the first picture after the loss, its stamp 1 s "
                  "on, came sooner after it than every picture remembered, all of them held, and was taken for a "
                  "clock set again: moved to the time it was away, the pictures went 0.64 s ahead of their sound"},
        {2000457, "frames of 2100 bytes, which the SDK cuts in two, stamped by the second: the camera came back on a "
                  "clock 0.85 s behind, and its first block, weighed with its first picture, lay within a slot before "
                  "the last clock's sound written; taken for the next frame of the last clock's cut sound, it was left "
                  "on that clock's place and cut, and the new sound went 0.25 s early, two beeps lost"},
        {2003632, "frames of 2100 bytes, 131.25 ms, stamped in steps of 10 ms: the stamps stepped by 130 ms, 1.25 ms "
                  "off the frames' length, which passed for stamps to the ms, rounded, and for 3 s the blocks were put "
                  "at their stamps, up to 10 ms before they were heard: a beep 24.7 ms before its picture in the AVI"},
        {1001411, "the camera's clock wrapped at 32 bits while sound was lost inside a stall of 1.3 s: in the ms the "
                  "link handed over what it held, the first block after the wrap, its stamp small, went before the "
                  "pictures taken before it, right behind the sound written, and the sound after the loss went "
                  "0.8 s early"},
        {1004445, "the link stalled just after the sound's first frame had come: weighed against the first picture "
                  "the link had held, that frame was taken as held too, its coming not used, and was put at its "
                  "stamp, 70 ms before it was heard, and the sound after it with it"},
        {1004876, "blocks of 1919 bytes across the camera's 32-bit wrap: the odd byte before the wrap was dropped as "
                  "across a break, and every later sample of the AVI was built of halves of two"},
        {1003273, "the pictures' stamps wrapped at 32 bits: the first picture past the wrap was taken for a clock set "
                  "back and put a seam after the last, 26 ms early, and the sound stayed behind it until its own wrap"},
        {1001839, "15 pictures a second and sound stamped by the second across the 32-bit wrap: the pictures moved to "
                  "a seam after the last, 26 ms earlier than their sound"},
        {1003323, "1919-byte blocks, 11 of them lost: the blocks after the loss began with the second half of a "
                  "sample, and each sample of the MP4's sound from there on was made of halves of two"},
        {1002301, "the link stalled for 1.2 s just after the sound began, before the stamps, in steps of 120 ms, had "
                  "shown their step: the blocks it held were bounded as if stamped to the ms, and the sound written "
                  "was cut back to their stamps, a beep 36 ms early"},
        {1001108, "stamps to the ms over a link that varies by 29 ms, a beep at the first picture: before a second "
                  "stamp had shown the step, the first block was placed at the latest its coming allowed, 22 ms late"},
        {1004422, "stamps by the second over a link that varies by 33 ms, a beep in the first block: placed at the "
                  "latest its coming allowed, the block was 26 ms late beside its picture"},
        {1002194, "stamps by the second over a link that varies by 34 ms: once the second block's stamp, shared with "
                  "the first, showed the step, the run went back to the latest its coming allowed, 18 ms late, a beep "
                  "25 ms late"},
        {2001958, "stamps by the second, a beep in the first block, the link varying by 38 ms: the three pictures "
                  "before it showed 14 ms of that, and the block was placed 21 ms late"},
        {2001259, "frames of 2100 bytes stamped to the ms, a beep in the first: before a frame had shown its length, "
                  "its first block was placed by the 120 ms that a cut frame has at least, though the rest of the "
                  "frame had come with it, and the beep went 16 ms late in the MP4"},
        {1004760, "the camera came back on a clock set back by about the time it was away, and the link stalled "
                  "before its first block: the new clock's pictures went alone, and the block, whose stamp seemed to "
                  "go on from the last clock's sound, was left on the last clock's place, 0.24 s early"},
        {1002258, "a beep under one stamp of 120 ms while the link handed over what it held: two blocks of its tone, "
                  "alike byte for byte, came in one ms, and the second was dropped as sent twice; the sound after it "
                  "seemed to come later than the run's soonest, and went 30 ms late"},
        {1000551, "frames of 2100 bytes, which the SDK cuts in two, stamped by the second, as the link stalled: the "
                  "stamp of the frame after a cut one lay 60 ms before the cut block's estimated stamp, and beside "
                  "the first picture the link held, that seemed sound stepping back with a clock set back; the "
                  "pictures moved to a seam after the last, 27 ms earlier than their sound"},
        {1004137, "a lone picture, then the camera back 1.8 s later on a clock 4 ms on: that picture's one step "
                  "looked like stamps going on, the new pictures like a link that held them, and the new sound was "
                  "placed by the lone picture's delay, 1.8 s late, so that the next clock's sound was all cut"},
        {1001347, "the last clock's sound, cut by the SDK from longer frames, went on past its last picture; the new "
                  "clock's first block, stamped a little before the last block's estimate, was taken for the next "
                  "frame of the last clock and left where the old sound lay over it: its beep was cut"},
        {1002028, "blocks of 62.5 ms stamped in steps of 10 ms, the first two 60 ms apart: the length, taken to the "
                  "ms below, made the two seem stamped to the ms, and the blocks were put at their stamps, up to 8 ms "
                  "before they were heard"},
        {1000760, "a camera without sound came back on a new clock whose sound, stamped in steps of 120 ms, began "
                  "220 ms before its pictures: the first block came 150 ms before the new clock's first picture, too "
                  "far to be placed by it, and went at its stamp, 46 ms before it was heard"},
        {2003609, "after a session without sound, a new clock whose sound, in frames of 1919 bytes stamped by the "
                  "second, began 0.36 s before its pictures: its first block went beside the new clock's first "
                  "picture, and the next, whose coming bounded it 21 ms under the end of that block, moved the "
                  "picture later as if the sound written were the last clock's: a beep 25 ms early in the MP4"},
        {2002756, "the same with frames of 960 bytes stamped in steps of 40 ms, the sound 0.2 s before the pictures: "
                  "29 ms early in the AVI"},
        {1001234, "stamps to the ms, the camera back at once on a clock that seemed to go on from the last, its sound "
                  "0.29 s before its pictures: the last clock's block written beside the new clock's first picture, "
                  "on its own clock's shift, must leave the picture free to move with the new sound, which its "
                  "stamps put under the sound written: held where it was put, that sound was cut, a beep with it"},
        {2000432, "after a lone picture without sound, the new clock's sound, stamped in steps of 40 ms, was held by "
                  "a stall as it began, before the stamps had shown their step: its first block went at its stamp, "
                  "a beep 28 ms early"},
        {1000723, "the camera came back on a clock set back by about the 0.78 s it was away, its pictures' stamps "
                  "seeming to go on: they were put by their stamps, among the last clock's sound, stamped by the "
                  "second, that came before them and was heard after those stamps, and the new sound lay over that "
                  "sound and was cut, a beep with it"},
        {1001627, "a session of 0.25 s whose sound, stamped by the second, began after its last picture: its first "
                  "block, which came before the next clock's first picture, was weighed against that picture, whose "
                  "delay told nothing of it, and went at its stamp, 0.9 s early, before the session's pictures: its "
                  "beep was lost"},
        {1004167, "the same with the last clock's sound, in frames of 1919 bytes stamped in steps of 120 ms, going on "
                  "0.36 s past its last picture: the block held when the next clock's first picture came was bounded "
                  "by the link before it, but the two that came after it, before that picture, were bounded by the "
                  "new link, 2 s later than their stamps allow, and the new clock's sound lay under the silence that "
                  "led up to them and was cut, three beeps with it"},
        {1004125, "a camera without sound came back on a new clock whose sound, stamped by the second, began with its "
                  "first picture: the first block came before the third picture of that clock, too few then to place "
                  "it by its coming, and went at its stamp, 42 ms before it was heard"},
        {1003983, "the same with stamps in steps of 40 ms and a beep in the first block: 28 ms early in the MP4"},
        {2002648, "a lone picture without sound, then a new clock whose sound, stamped in steps of 120 ms, began "
                  "58 ms before its pictures: its first block came much later than a stamp to the ms allows, beside "
                  "the new clock's first picture, and was placed by that picture's link, but the second went at its "
                  "stamp, 29 ms before it was heard, and the new clock's first picture 26 ms after its place beside "
                  "that sound: a beep 42 ms early"},
        {2003741, "the same in an MP4 after two sessions without sound, the sound 264 ms before its pictures: 35 ms "
                  "early"},
        {1003988, "frames of 1600 bytes stamped in steps of 120 ms, a beep at the first picture: the first block "
                  "came 26 ms later after it was heard than the soonest of the three pictures before it, and the "
                  "blocks after it, whose stamps stepped by 120 ms and not by their length, were not waited for: it "
                  "went 22 ms late"},
        {1001520, "frames of 640 bytes stamped in steps of 40 ms, which step with them, a beep in the first block: "
                  "bounded by the soonest of the blocks that followed it but by the least delay of the few pictures "
                  "before it, which lay above the link's, the sound went early, a beep 21.8 ms from its picture in the "
                  "AVI"},
        {1000558, "frames of 1000 bytes stamped by the second: the first block was bounded by its own coming alone, "
                  "the blocks after it, which shared its stamp, not waited for, and the second by the two, which cut "
                  "the sound to 4 ms before it was heard, a beep 20.5 ms from its picture in the AVI"},
        {2002771, "pictures were lost for 1.5 s and the link stalled for 2.4 s after the loss began: the first picture "
                  "after it came in one ms with sound the link had held, which went on from the sound written, and "
                  "its stamp and delay had jumped; taken for a clock set again, it went a seam after the last picture, "
                  "1.5 s before its sound, and two beeps were lost"},
        {1003756, "pictures were lost for 0.8 s up to a stall of 0.4 s, so that no picture showed the link handing "
                  "over what it held: the first block it held, stamped by the second, was placed by its coming, 0.36 s "
                  "late, and the blocks that came in the same ms after it lay over it and were cut, a beep with them"},
        {2001978, "the same with pictures lost for 1.6 s into a stall of 0.5 s: the block went 0.39 s late"},
        {2001467, "the same with stamps in steps of 40 ms and pictures lost for 1.3 s into a stall of 0.4 s: a beep "
                  "of the sound handed over lay 126 ms from its picture"},
        {2000896, "frames of 1919 bytes stamped in steps of 120 ms, which step with them as stamps to the ms would, "
                  "over a link that varies by 13 ms: only the coming of a dozen blocks shows them coarse, and until "
                  "then each block went at its stamp, a beep in the fourth 33 ms before its picture"},
        {1002344, "the same with stamps in steps of 40 ms over a link that varies by 32 ms: 33 ms early"},
        {1003150, "the same with frames of 640 bytes, 40 ms, stamped in steps of 40 ms, fed from a backlog: 28 ms "
                  "early"},
        {2002819, "the same with 1919 bytes under 40 ms stamps, in an MP4 fed from a backlog: 33 ms early"},
        {2001079, "a session of 0.14 s whose sound, stamped by the second, went on 0.34 s past its last picture, and "
                  "a clock set back 0.9 s: the block after that picture, stamped as the one before and sent as a "
                  "camera sends, was weighed against the new clock's first picture, whose link its coarse stamp "
                  "could not tell from the last one's, and went at its stamp; 0.9 s of silence followed it, and the "
                  "new clock's first picture, put after that sound, was shown 5 ms longer than the camera was away"},
        {1003633, "stamps to the ms: the camera came back on a new clock whose sound began 16 ms before its "
                  "pictures; weighed against the one picture of that clock then seen, whose delay carried the link's "
                  "jitter, its first block seemed to come later than stamps to the ms allow, and was put by its "
                  "coming, 14 ms after its stamp: its beep 16 ms from its picture in the MP4"},
        {2004714, "the same after a lone picture without sound, the sound 34 ms before its pictures: put 25 ms after "
                  "its stamp, a beep 32 ms from its picture in the AVI"},
        {1001685, "frames of 1919 bytes stamped in steps of 40 ms, which step with them, over a link that varies by "
                  "1 ms: after a session of pictures alone, the new clock's first blocks came before its third "
                  "picture, later than stamps to the ms allow by far more than the link had varied, and went at their "
                  "stamps, a beep 33 ms before its picture in the MP4"},
        {2000305, "frames of 2100 bytes, which the SDK cuts, stamped by the second: sound lost for 0.85 s across a "
                  "step inside a stall of 2 s came back 0.45 s into its step, and its first block went at its stamp, "
                  "a beep heard after the loss lost in the MP4"},
        {1004535, "the same with frames of 1000 bytes and the pictures lost with the sound for 0.7 s: a beep lost in "
                  "the MP4 fed from a backlog"},
        {2000637, "the same with frames of 1919 bytes, whose steps hold eight or nine: a beep lost in the MP4"},
        {1004641, "the same with no sound lost: the camera came back on a clock set again and its sound began 0.16 s "
                  "after its pictures, inside a stall of 1.7 s; its first block went at its stamp, a beep 45 ms early "
                  "in the MP4"},
        {1003059, "the same with frames of 1600 bytes, ten to a step, and sound lost for 0.6 s into a stall of 2.8 s: "
                  "the blocks up to the next step filled the step to the sample, so the first block after the loss "
                  "was not placed by them, and went at its stamp, a beep 43 ms early in the MP4"},
        {2000646, "the same with frames of 960 bytes under stamps in steps of 120 ms, two to a step: 30 ms early in "
                  "the AVI"},
        {1004492, "frames of 1919 bytes stamped in steps of 120 ms, which step with them, and sound lost for 0.29 s "
                  "just before a stall of 1.05 s: the block after the loss, held, went at its stamp after silence up "
                  "to it, 30 ms before it was heard, where silence of whole frames puts it where it was heard"},
        {1000143, "the same with stamps by the second and sound lost for 0.38 s inside one step while the link "
                  "stalled for 2.2 s: the loss showed only at the next step, whose first block lay beyond the sound "
                  "written, and the silence up to its stamp put it and the sound after it 33 ms early in the MP4"},
        {1000812, "the link stalled just after the sound, stamped in steps of 120 ms, began, before the stamps had "
                  "shown their step: the run's first block went at its stamp, 108 ms before it was heard, though the "
                  "blocks read with it, in later steps, place it within 5 ms; a beep 64 ms early in the AVI"},
        {1002665, "the same with stamps by the second, the run's first blocks held by a stall of 0.4 s: they went at "
                  "their stamp, 307 ms early, though the blocks read with them that came once the link went again "
                  "place them; the MP4's first beep was found 120 ms from its picture"},
        {2004366, "frames of 960 bytes stamped by the second, a new clock's sound broken inside a stall of 1.6 s: the "
                  "run after the break, on the clock of the sound before it, went at its step's start, where whole "
                  "frames after the sound written put it, a beep 22 ms early in the AVI fed from a backlog"},
        {1004412, "frames of 640 bytes stamped in steps of 120 ms, a stall of 0.55 s with pictures lost and no sound: "
                  "a held block beyond the sound written by less than half a frame is not after a loss, and silence of "
                  "a whole frame before it put a beep 26 ms late in the AVI"},
        {1001002, "frames of 1919 bytes stamped by the second: the camera came back on a new clock, its sound and a "
                  "beep beginning with its pictures; the first block was placed by the one picture of that clock seen "
                  "by then, whose delay lay 19 ms above the link's least as the pictures that came beside the block "
                  "showed: 25 ms before it was heard, a beep 22 ms from its picture in the AVI"},
        {2002476, "the same with frames of 2100 bytes, which the SDK cuts, stamped in steps of 120 ms, on a clock set "
                  "back: a beep 33 ms early in the AVI fed as it comes"},
        {1003024, "frames of 1600 bytes stamped by the second, over a link that varies by 32 ms: a new clock's sound "
                  "began 0.2 s after its pictures, with a beep; its first block, placed by its own coming alone, came "
                  "28 ms later after it was heard than the blocks after it, and the beep lay 40 ms late in the AVI"},
        {2000391, "the same with frames of 960 bytes stamped in steps of 40 ms, the sound 0.28 s after its pictures: "
                  "21 ms late in the MP4 fed from a backlog"},
        {1001872, "frames of 1919 bytes stamped in steps of 120 ms, which step with them, shown coarse by their "
                  "coming: a new clock's sound began 80 ms after its pictures, and its first block, placed by its own "
                  "coming alone, lay 31 ms after it was heard, where the blocks after it place it; a beep 44 ms late "
                  "in the AVI"},
        {1000978, "the same with stamps in steps of 40 ms, the third clock's sound 0.27 s after its pictures: 20.1 ms "
                  "late in the AVI"},
        {2004775, "frames of 320 bytes stamped in steps of 40 ms: a new clock's sound began with a beep 84 ms before "
                  "its pictures, its first block beside the one picture of that clock then seen; the soonest of the "
                  "ten blocks read with it, by that picture's delay, placed it 17 ms before it was heard, 9 ms before "
                  "the stamp of the block after it allows: a beep 21 ms early in the MP4 fed from a backlog"},
        {2003855, "frames of 320 bytes stamped every 10 ms, sound and pictures lost inside a stall of 2.3 s: the "
                  "pictures handed over after it, each a little less late than the one before, were taken for the "
                  "link as it went, and placed the block after the loss 1.3 s late; the MP4 lost two beeps"},
        {1003877, "frames of 1919 bytes stamped by the second, sound lost for 0.34 s inside a stall of 1.4 s while the "
                  "stamps had shown only that they are coarse: the block after the loss, which began the next step, "
                  "showed how long a step is only as it was placed, so the blocks handed over with it up to the step "
                  "after did not place it, and silence of whole frames up to its step's start put it a frame early, a "
                  "beep 121 ms before its picture in the MP4"},
        {1001782, "frames of 960 bytes stamped by the second, a new clock's sound beginning 0.1 s before its "
                  "pictures: each block that shared the first one's stamp was read again as a run's first, and the "
                  "pictures that came beside the second, whose least delay lay 31 ms below that of the one picture "
                  "placing the first, moved the run later inside its sound: 33 ms of silence, a beep 24 ms off"},
        {2004956, "the same with stamps in steps of 120 ms, a third clock's sound 0.2 s before its pictures: a beep "
                  "20.5 ms from its picture in the AVI fed as it comes"},
        {1004370, "frames of 2100 bytes, which the SDK cuts, stamped by the second, a new clock's sound beginning "
                  "0.36 s before its pictures: a frame that came before that clock's first picture was placed by the "
                  "pictures that came after it, 17 ms later than the frames around it, a beep 20.2 ms off"},
        {2000546, "the same with the sound 0.22 s before its pictures over a link that varies by 35 ms: the rest of a "
                  "frame came 14 ms after its first block, and beside the one picture of that clock weighed, which "
                  "shows nothing of how the link varies, the run's next blocks were taken to follow lost sound and "
                  "went 14 ms later; a beep 30.7 ms off in the AVI"},
        {1003254, "frames of 960 bytes stamped in steps of 120 ms, the sound beginning 0.2 s before the pictures: "
                  "the run's first block went by the next one's stamp, and the one picture weighed, 17 to 23 ms "
                  "later after its stamp than those read beside the second block, placed the rest of the run; a beep "
                  "24 ms early in the AVI fed from a backlog"},
        {1000270, "a last session of 0.13 s whose sound, stamped in steps of 10 ms, began 40 ms after its last "
                  "picture: the recording stopped with its blocks still held, and sound after the last picture was "
                  "left out, the beep with it"},
        {1001255, "the same with a last session of one picture, its sound to the ms 44 ms after it, in an MP4"},
        {1002755, "frames of 2100 bytes, which the SDK cuts, stamped by the second, pictures lost while a stall held "
                  "0.66 s of sound that no picture showed: the blocks cut from one frame always come at once, so the "
                  "frames that came at once were taken as sent so, placed by their coming 0.56 s late, and the rest "
                  "of the step left out as running ahead of it, a beep with it"},
        {2004047, "frames of 1000 bytes stamped by the second, a first session of 0.24 s of sound, whose stamps showed "
                  "only that they are coarse, not by how much: a new clock's first block, with a beep, was placed by "
                  "its own coming alone, 19 ms later than the soonest of the blocks of its run read with it places "
                  "it; the beep 22.7 ms off in the MP4 fed from a backlog"},
        {2003026, "the same with frames of 640 bytes, the first session's sound beginning 40 ms before a step: each "
                  "block that shared the first stamp went by its own coming alone, a beep 20.4 ms off in the AVI"},
        {1001312, "frames of 1000 bytes stamped by the second over a link that varies by 31 ms: a new clock's sound "
                  "began with its pictures and a beep, and its first block and the three that came with it in 0.2 s "
                  "all came late, the soonest 13 ms above the link's least delay as the new clock's pictures showed "
                  "it; the beep lay 26 ms from its picture in the AVI fed as it comes"},
        {1002554, "the same with frames of 960 bytes, a third clock's sound beginning 80 ms after its pictures: 17 ms "
                  "late, a beep 26 ms off in the AVI fed from a backlog"},
        {2000092, "frames of 1000 bytes stamped in steps of 40 ms over a link that varies by 36 ms: a new clock's "
                  "sound began with a beep 0.27 s after its pictures, and the soonest of its first four blocks came "
                  "17 ms above the least delay that eleven pictures showed; placed at the latest their coming allows, "
                  "the beep lay 21 ms late in the AVI fed as it comes"},
        {1001051, "frames of 2100 bytes, which the SDK cuts, stamped by the second: a new clock's first frames, each "
                  "placed by its own coming alone, went 23 ms after they were heard; a beep 20.5 ms late in the MP4 "
                  "fed from a backlog"},
        {2000460, "frames of 2100 bytes, which the SDK cuts, stamped by the second: a new clock's sound began 0.11 s "
                  "before a stall of 1.9 s, before the stamps had shown their step, and its first frame, held, went "
                  "at its stamp, 440 ms before it was heard, though the frames handed over with it reach two steps "
                  "on and those that came as the link went again place it: a beep 101 ms from its picture in the AVI"},
        {2002741, "the same with the clock set back into the step of the sound before it and the sound beginning "
                  "0.21 s before a stall of 0.46 s: the first frame went at its stamp, 293 ms early, and the MP4 "
                  "lost a beep"},
        {1004849, "the same with stamps in steps of 120 ms, a stall of 1.1 s just after the sound began: a beep 29 ms "
                  "early in the MP4 fed as it comes"},
        {2001050, "the same with stamps in steps of 10 ms, the third clock's sound beginning with a beep just before "
                  "a stall of 0.5 s: 22 ms early in the AVI fed from a backlog"},
        {2000351, "frames of 960 bytes stamped by the second, sound and pictures lost for 0.33 s within one step "
                  "while the link stalled for 3.3 s: the blocks handed over after the loss went on from the sound "
                  "before it, where the pictures were lost, 360 ms before they were heard; the MP4 lost a beep"},
        {2004716, "frames of 1600 bytes stamped in steps of 120 ms, sound and pictures lost for 0.58 s inside a stall "
                  "of 3.5 s: the run after the loss was weighed by the least delay of the pictures handed over with "
                  "it, 0.92 s above the link's, and went at its step's start, 17 ms before it was heard; a beep 24 ms "
                  "early in the AVI fed as it comes"},
        {2003138, "frames of 640 bytes, 40 ms, stamped to the ms, each sent just after a picture over a link that "
                  "keeps their order and varies by 36 ms: each came as late as the later of two draws of the link, "
                  "and after sound lost for 0.77 s the soonest of a dozen seemed later than stamps to the ms allow; "
                  "taken as coarse, the sound went 20 ms late, a beep 33 ms off in the AVI fed from a backlog"},
        {2004557, "the same with frames of 1600 bytes, 100 ms, each sent just after every third picture at 30 a "
                  "second: the recording's first blocks went 15 ms late, a beep 16 ms off in the MP4"},
        {2003725, "the same with 640 bytes in a third session whose sound began with its pictures: 10 ms off in the "
                  "MP4"},
        {1003030, "frames of 960 bytes, 60 ms, stamped in steps of 10 ms, at 25 pictures a second: the blocks' "
                  "phase to the pictures went round, and those whose coarse stamps put them just after a picture "
                  "were weighed as later draws of the link; the stamps were not taken as coarse in time, a beep 23 ms "
                  "off in the AVI fed from a backlog"},
        {2000329, "the same with frames of 1919 bytes, which the SDK cuts, stamped in steps of 40 ms at 30 pictures "
                  "a second: a beep 33 ms off in the MP4"},
        {1001420, "frames of 640 bytes, 40 ms, stamped in steps of 10 ms at 25 pictures a second, each ending 2 ms "
                  "by its stamp after a picture: taken as sent behind it, the blocks were weighed as later draws of "
                  "the link and the stamps not taken as coarse in time, a beep 22 ms off in the AVI"},
        {1004949, "frames of 1919 bytes stamped by the second, the sound beginning 0.22 s before the pictures: the "
                  "run went 20 ms early by the few pictures then seen, and the next second's stamp lay beyond it; "
                  "taken for sound lost, though its block came too soon after the last for a frame to be lost, it "
                  "began a run of its own, placed by its own coming 28 ms late, a beep 27 ms off in the MP4"},
        {2000232, "frames of 2100 bytes, which the SDK cuts into two blocks that come at once, stamped in steps of "
                  "120 ms: before the step was known, the soonest of the run's blocks was weighed as one of twice as "
                  "many draws of the link as came, and the run went 14 ms late, a beep 20.9 ms off in the AVI"},
        {2002824, "the same with stamps by the second at 15 pictures a second: 21 ms late, a beep 23.6 ms off"},
        {1003132, "the same at 30 pictures a second over a link that varies by 36 ms: 20 ms late, a beep 20.5 ms off"},
        {1000118, "frames of 960 bytes stamped in steps of 120 ms, a first session without sound, the second's sound "
                  "beginning with a beep: read from a backlog, the picture held as that sound's first block came was "
                  "the first session's first, 4.2 s before it, and told to the sound clock alone it showed a link "
                  "15 s off the block's, beside which the block's coming was not judged; it went 8 ms earlier than "
                  "read as frames come, a beep 24.5 ms off in the AVI"},
        {2003482, "the same with frames of 1919 bytes after two sessions without sound: 8 ms later than read as "
                  "frames come, a beep 25.7 ms off"},
        {1002238, "frames of 320 bytes stamped by the second, sound and pictures lost for 1.2 s into a stall of 1.1 s: "
                  "the first picture after the loss came in the same ms as the first block, whose stamp had gone on "
                  "two steps with the picture's, and was taken for a clock set again, as the sound clock took it "
                  "too; placed 0.1 s after the last picture, 0.66 s of the sound after it was cut as running ahead "
                  "and the AVI fed from a backlog lost a beep"},
        {2004938, "frames of 1919 bytes stamped in steps of 120 ms, pictures lost for 1.1 s up to a stall of 0.2 s: "
                  "the first picture after the loss came in one ms with a block whose stamp went on from the sound "
                  "written, and was taken for one held with its sound, but the sound clock had taken it for a clock "
                  "set again, bounding the blocks by its delay: a beep 38.7 ms before its picture in the AVI fed from "
                  "a backlog"},
        {2003682, "frames of 960 bytes stamped by the second, a second session whose sound began 370 ms after its "
                  "pictures, its first block held in a stall of 2 s: the block's stamp lay before the first session's "
                  "last, and the picture held with it was taken for one of a clock set back with its sound, placed "
                  "26 ms before its stamp put it against the sound; a beep 44.8 ms off in the AVI fed from a backlog"},
        {2002895, "frames of 960 bytes stamped in steps of 120 ms, a third session whose sound began in a stall: its "
                  "first block, handed over with the blocks after it, kept of those that came as the link went again "
                  "only the ones within 200 ms of it, which bound it by no more than its step, and went 29 ms before "
                  "it was heard; a beep 28.6 ms off in the MP4 fed from a backlog"},
        {2003880, "after a session without sound, a new clock whose sound, in frames of 320 bytes stamped in steps of "
                  "40 ms, began 0.4 s before its pictures: before the step was known, its first block went at the "
                  "earliest that the stamps of the blocks after it allow, 20 ms into its step, though its coming "
                  "beside the new clock's first picture put it 9 ms later, where it was heard; a beep 24 ms off in "
                  "the AVI"},
        {1001245, "the same with frames of 1000 bytes stamped in steps of 120 ms, the sound 0.22 s before the "
                  "pictures: the first block went 55 ms before it was heard, a beep as far off in the MP4"},
        {1002858, "the same with stamps to the ms, 335 ms before the pictures: the next block's stamp, half a ms "
                  "more than the block lasts, bounds the first only by its own length, and taking the middle put "
                  "its beep 37.3 ms late in the AVI fed from a backlog"},
        {2001012, "frames of 960 bytes stamped to the ms, the camera back after 0.4 s on a clock set 14 ms back, "
                  "its stamps jumping on as over pictures lost: the new clock's pictures all came later after their "
                  "stamps than the last clock's, and its blocks, weighed by the last clock's link, seemed later than "
                  "stamps to the ms allow and went 10.6 ms after their pictures, a beep 20.6 ms off in the AVI"},
        {2003332, "a lone picture on a new clock without sound, and the camera back 1.73 s later on a clock 37 ms "
                  "ahead of it: one picture showed nothing of how the link varied, and the next clock's first picture "
                  "went where its stamp put it, 1763 ms after the lone one, held 1766.7 ms in the AVI"},
        {1001408, "frames of 1600 bytes stamped in steps of 10 ms, which stepped exactly with them and so looked to "
                  "the ms: each block went at its stamp, 4.9 ms before it was heard, though pictures that came before "
                  "blocks had been taken later than such a stamp lets the block end; a beep 21.6 ms off in the AVI"},
        {2000030, "the same with frames of 960 bytes over a link that varies by 38 ms, the recording's first beep "
                  "0.3 s after its sound began: 7.1 ms early, 20.4 ms off"},
        {1004184, "the same 0.2 s after the sound began, with a sound clock 136 ppm fast: 9.6 ms early, 22.9 ms off"},
        {1001008, "frames of 320 bytes stamped in steps of 10 ms over a link that varies by 38 ms, the camera coming "
                  "back on a new clock: pictures had shown the stamps coarse, but the new clock's sound went at its "
                  "stamps, 8 ms before it was heard, a beep 23 ms off in the AVI"},
        {1003926, "20 pictures a second in an AVI, every other one half a chunk late: the sound went with the pictures "
                  "that were on time, and a beep 4 ms early lay 26.6 ms before its late picture"},
        {2002440, "the same in a third session, whose new clock put every other picture 1 ms late and the rest 16 ms "
                  "early: a beep 21.8 ms before its picture"},
        {1004616, "30 pictures a second, back on a new clock that put its pictures 6 ms before their chunks: the sound "
                  "stayed where the last clock's pictures were, and a beep lay 21.9 ms after its picture"},
        {2004944,
         "the same at 15 pictures a second, a new clock putting them 12 ms before their chunks: a beep 22.6 ms "
         "after its picture"},
        {1001870, "20 pictures a second, a third session whose sound began with a beep 45 ms after its pictures, "
                  "after a session of pictures alone: the new run's sound went earlier in the AVI than the last "
                  "run's, and what that left out came off the front of its first block, the beep's onset with it, "
                  "though silence of the time the camera was away lay just before: a beep 20.6 ms off"},
        {2003012, "frames of 1600 bytes stamped by the second over a link that varies by 24 ms, a new clock's sound "
                  "beginning 0.14 s before a stall of 0.28 s: of the blocks read with its first in half a second, only "
                  "one came before the stall, and the run went 13 ms late by it; a beep 26.1 ms off in the AVI fed as "
                  "it comes"},
        {2000297, "the same with a third clock's sound beginning with a beep and its pictures over a link that varies "
                  "by 39 ms, and no stall: the soonest of the blocks read with its first in half a second came 20 ms "
                  "late, and the beep lay 20.5 ms after its picture in the MP4 fed as it comes"},
        {2004620, "frames of 960 bytes stamped by the second over a link that varies by 32 ms, at 25 pictures a "
                  "second: the recording's first blocks, placed by the soonest of those that came in half a second, "
                  "went 10 ms late, and a beep 0.3 s in lay 23.2 ms from a picture that the AVI shows 13 ms early"},
    };
    const CTempDir folder;
    for (const auto& c : cases) {
        const SoundCamera camera = DrawCamera(c.seed, kDrawn);
        const CameraVerdict verdict = RecordDrawn(camera, folder);
        std::cout << "seed " << c.seed << ": " << verdict.Describe() << std::endl;
        EXPECT_TRUE(verdict.passed) << c.what << "\n" << camera.Describe();
    }
}

// The cameras of the fixed set that the model does not keep yet: none.
// Each is still recorded and told; one that comes right is told too, so that the list only shrinks.
const std::set<uint64_t> kNotKeptYet = {};

// Cameras drawn at random, each recorded in one format and fed one way in turn, and judged beep by beep against the
// true time at which it was heard. Each prints its seed; QIV_TEST_SEED makes one again.
TEST(SoundCameras, DrawnCamerasKeepEveryBeepWithItsPicture)
{
    const CTempDir folder;
    size_t missed = 0, cameras = 0;
    for (const uint64_t seed : Seeds(1, kSanitized ? 20 : 200)) {
        const SoundCamera camera = DrawCamera(seed, kDrawn);
        const auto [type, feed] = DrawnRoad(seed);
        const CameraVerdict verdict = RecordDrawn(camera, folder);
        ++cameras;
        missed += verdict.passed ? 0 : 1;
        const bool known = kNotKeptYet.contains(seed);
        std::cout << "seed " << seed << ": " << (verdict.passed ? "kept" : known ? "not kept yet" : "MISSED") << "\n";
        if (!verdict.passed)
            std::cout << "  " << Name(type) << ", fed " << Name(feed) << ": " << verdict.Describe() << "\n  "
                      << camera.Describe() << std::endl;
        EXPECT_TRUE(verdict.passed || known) << "seed " << seed;
        EXPECT_TRUE(!verdict.passed || !known) << "seed " << seed << " is kept now: take it off the list";
    }
    std::cout << missed << " of " << cameras << " cameras not kept" << std::endl;
}

// A camera whose link stalls until the camera goes away: what the link held comes all at once, in one ms, and the
// camera comes back soon after on a new clock. In that ms nothing tells a picture from a block that came before it but
// the order in which the camera sent them. The link, the stall and the two sessions are drawn from the seed; the sound
// is blocks of 960 or 1000 bytes stamped to the ms, running when the file begins.
SoundCamera HandsOverAsItGoes(uint64_t seed)
{
    std::mt19937_64 random(seed);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    CameraLimits limits = kDrawn;
    limits.frameBytes = seed % 2 == 0 ? 960 : 1000;
    limits.stampStep = 1;
    const SoundCamera drawn = DrawCamera(seed, limits);
    const double until = uniform(2500, 6000);
    const double soundUntil = until + uniform(-200, 200);
    const double handedOver = std::max(until, soundUntil) + 200; // past the last frame's delay and jitter
    const double stall = uniform(300, until - 1000);
    const double back = handedOver + uniform(100, 1500);
    return MakeCamera(seed, drawn.shape,
                      {{.from = 0,
                        .until = until,
                        .clock = static_cast<uint64_t>(uniform(1e4, 4e9)),
                        .soundFrom = uniform(-300, 0),
                        .soundUntil = soundUntil,
                        .stalls = {{until - stall, handedOver}}},
                       {.from = back,
                        .until = back + uniform(1000, 3000),
                        .clock = static_cast<uint64_t>(uniform(1000, 20000)),
                        .soundFrom = back + uniform(-300, 300),
                        .soundUntil = back + uniform(1000, 3000)}});
}

// Cameras that `draw` makes from the seeds that follow `first`, each recorded in both formats and fed both ways.
void ExpectDrawnKept(SoundCamera (*draw)(uint64_t), uint64_t first)
{
    for (const uint64_t seed : Seeds(first, kSanitized ? 3 : 12)) {
        const SoundCamera camera = draw(seed);
        SCOPED_TRACE(camera.Describe());
        std::cout << camera.Describe() << std::endl;
        ExpectKept(camera, {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}, {Feed::AsItComes, Feed::FromABacklog});
    }
}

TEST(SoundCameras, ALinkThatHandsOverWhatItHeldAsTheCameraGoesAway)
{
    ExpectDrawnKept(HandsOverAsItGoes, 7000);
}

// A link that stalls for seconds and then hands over what it held a frame at a time, as fast as it can, and stalls
// again for a moment before it has caught up: the pictures after the second stall come later after their stamps than
// the last before it, yet sooner than those that the first stall held longest. Stamps in steps of 120 ms, two blocks to
// a step; the link, the stalls and the session are drawn from the seed.
SoundCamera StallsAgainWhileHandingOver(uint64_t seed)
{
    std::mt19937_64 random(seed);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    const CameraShape shape{.frameRate = 20,
                            .stampStep = 120,
                            .stampPhase = static_cast<uint64_t>(uniform(0, 120)),
                            .delayMs = uniform(5, 100),
                            .jitterMs = uniform(0, 10),
                            .handOverMs = uniform(0.2, 1.5)};
    const double stalled = uniform(2000, 4000);
    const double stall = uniform(2000, 6000);
    // It held some 37 frames a second, 20 pictures and 16.7 blocks, and hands them over from the stall's end on: the
    // second stall begins while it does.
    const double handingOver = stall * 0.037 * shape.handOverMs;
    const double again = stalled + stall + uniform(0.1, 0.6) * handingOver;
    const double until = stalled + stall + uniform(4000, 8000);
    return MakeCamera(seed, shape,
                      {{.from = 0,
                        .until = until,
                        .clock = static_cast<uint64_t>(uniform(1e4, 4e9)),
                        .soundFrom = 0,
                        .soundUntil = until,
                        .stalls = {{stalled, stalled + stall}, {again, again + uniform(100, 400)}}}});
}

TEST(SoundCameras, ALinkThatStallsAgainWhileItHandsOverWhatItHeld)
{
    ExpectDrawnKept(StallsAgainWhileHandingOver, 7359);
}

// A camera that comes back on a new clock and sends its sound before its pictures, stamped to the ms, over a link
// whose delay varies by tens of ms: the first block of the new clock may come late, and those after it sooner. Before
// the camera went away it sent pictures, with or without sound. The link, the gap and the lead of the sound are drawn
// from the seed; the new session's sound begins with a beep.
SoundCamera SoundBeforeItsPicturesOnANewClock(uint64_t seed)
{
    std::mt19937_64 random(seed);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    CameraLimits limits = kDrawn;
    limits.stampStep = 1;
    limits.frameBytes = std::array<uint32_t, 4>{640, 960, 1000, 1600}[random() % 4];
    CameraShape shape = DrawCamera(seed, limits).shape;
    shape.delayMs = uniform(5, 150);
    shape.jitterMs = uniform(20, 40);
    shape.handOverMs = 0;
    const double until = uniform(1500, 3000);
    const bool soundBefore = random() % 2 == 0;
    const double back = until + uniform(800, 2500);
    const double lead = uniform(100, 400);
    const double end = back + uniform(2000, 4000);
    return MakeCamera(seed, shape,
                      {{.from = 0,
                        .until = until,
                        .clock = static_cast<uint64_t>(uniform(1e4, 4e9)),
                        .sound = soundBefore,
                        .soundFrom = 0,
                        .soundUntil = until},
                       {.from = back,
                        .until = end,
                        .clock = static_cast<uint64_t>(uniform(1000, 20000)),
                        .soundFrom = back - lead,
                        .soundUntil = end,
                        .beepFirst = true}});
}

TEST(SoundCameras, SoundBeforeThePicturesOfANewClockKeepsToItsStamps)
{
    ExpectDrawnKept(SoundBeforeItsPicturesOnANewClock, 7600);
}

// A camera whose link has held everything from before the file's first picture on, and hands over seconds of it at
// once: the recording begins inside the handover. Nothing is lost. Frames as `frameBytes` draws them, under stamps in
// steps of 120 ms or of a second, at any phase; the rest is drawn as for any camera, from the seed and `salt`.
struct HandedOverCamera {
    CameraShape shape;
    CameraSession session;
};

HandedOverCamera DrawBegunInAHandover(uint64_t seed, uint64_t salt, uint32_t (*frameBytes)(std::mt19937_64&))
{
    std::mt19937_64 random(seed ^ salt);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    const uint64_t step = random() % 2 == 0 ? 120 : 1000;
    CameraShape shape = DrawCamera(seed, {.lengthMs = 8000,
                                          .mostSessions = 1,
                                          .frameBytes = frameBytes(random),
                                          .stampStep = step,
                                          .stampPhase = random() % step})
                            .shape;
    shape.handOverMs = uniform(0.05, 0.6);
    const double until = uniform(5000, 8000);
    return {shape,
            {.from = 0,
             .until = until,
             .clock = static_cast<uint64_t>(uniform(1e4, 4.2e9)),
             .soundFrom = uniform(-400, 400),
             .soundUntil = until,
             .stalls = {{-50, uniform(500, 4000)}},
             .beepFirst = random() % 4 == 0}};
}

SoundCamera BegunInAHandoverOf(uint64_t seed, uint64_t salt, uint32_t (*frameBytes)(std::mt19937_64&))
{
    const auto [shape, session] = DrawBegunInAHandover(seed, salt, frameBytes);
    return MakeCamera(seed, shape, {session});
}

// Blocks of 40 or 60 ms.
SoundCamera BegunInAHandover(uint64_t seed)
{
    return BegunInAHandoverOf(seed, 0xb0757, [](std::mt19937_64& random) { return random() % 2 == 0 ? 640u : 960u; });
}

// Cameras that `draw` makes from the seeds that follow `first`, each recorded in both formats and fed both ways, that
// begin inside a handover: none loses a beep or holds a picture too long, and no beep lies further from its picture
// than the file's bounds and `blocks` of the camera's blocks.
void ExpectHandedOverKept(SoundCamera (*draw)(uint64_t), uint64_t first, double blocks)
{
    const CTempDir folder;
    for (const uint64_t seed : Seeds(first, kSanitized ? 3 : 8)) {
        const SoundCamera camera = draw(seed);
        SCOPED_TRACE(camera.Describe());
        std::cout << camera.Describe() << std::endl;
        const double blockMs = camera.shape.frameBytes / 16.0;
        for (const QIVRECORDTYPE type : {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}) {
            for (const Feed feed : {Feed::AsItComes, Feed::FromABacklog}) {
                const std::string path =
                    folder / (std::string("camera.") + (type == QIVRECORDTYPE_AVI ? "avi" : "mp4"));
                const CameraVerdict verdict = Judge(camera, RecordCamera(camera, TestClip(), type, feed, path), type);
                std::cout << Name(type) << ", fed " << Name(feed) << ": " << verdict.Describe() << std::endl;
                EXPECT_EQ(verdict.beeps.lost, 0u);
                EXPECT_LE(verdict.beeps.farthest, verdict.allowedMs + blocks * blockMs);
                EXPECT_LE(verdict.longestShown, verdict.allowedShown);
            }
        }
    }
}

// Within a handover, when the frames came tells nothing, and coarse stamps place a run's sound only within a block
// of where it was heard: that much more than the bounds of any recording. No sound is lost, as none was: the pictures
// after the handover show how long the link takes, and what the link held is placed by its stamps.
TEST(SoundCameras, ARecordingBegunInsideAHandoverKeepsItsSound)
{
    ExpectHandedOverKept(BegunInAHandover, 7500, 1);
}

// As `BegunInAHandover`, but the camera lost up to a second and a half of its pictures, of its sound or of both inside
// the stall, its clock going on: the link hands over what came on both sides of the loss at once. The first picture
// after a loss of pictures comes less late after its stamp than any picture before it, as the first picture of a
// clock set forward would; the blocks after a loss of sound lie later than their places in the run say.
SoundCamera BegunInAHandoverThatLostFrames(uint64_t seed)
{
    auto [shape, session] =
        DrawBegunInAHandover(seed, 0x1057, [](std::mt19937_64& random) { return random() % 2 == 0 ? 640u : 960u; });
    std::mt19937_64 random(seed ^ 0x1057 ^ 0x5ee);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    const double stalled = uniform(2000, 4000);
    const double lost = uniform(200, stalled - 1000);
    const std::pair<double, double> loss{lost, lost + uniform(200, std::min(1500.0, stalled - 300 - lost))};
    session.stalls = {{-50, stalled}};
    const uint64_t what = random() % 3;
    if (what != 1)
        session.lostPictures = {loss};
    if (what != 0)
        session.lostSound = {loss};
    return MakeCamera(seed, shape, {session});
}

TEST(SoundCameras, ARecordingBegunInsideAHandoverThatLostFramesKeepsItsSound)
{
    ExpectHandedOverKept(BegunInAHandoverThatLostFrames, 7960, 1);
}

// As `BegunInAHandover`, of frames long enough for the SDK to cut: 1,920 to 2,400 bytes.
SoundCamera BegunInAHandoverOfCutFrames(uint64_t seed)
{
    return BegunInAHandoverOf(seed, 0xc07f,
                              [](std::mt19937_64& random) { return 1920 + 160 * static_cast<uint32_t>(random() % 4); });
}

// The file's first frame, which the SDK cut, reads on through the frames that came with it as one after a pause in
// the sound does: the first of them stamped in the next step tells how far into its step the sound began.
TEST(SoundCameras, ARecordingOfCutFramesBegunInsideAHandoverKeepsItsSound)
{
    ExpectHandedOverKept(BegunInAHandoverOfCutFrames, 7950, 0.5);
}

// A camera whose link has held seconds of everything from before the file's first picture on and hands it over as
// fast as it can, but for a pause of its own soon after it began: more than the blocks and pictures read ahead with
// the first block, so that every picture read ahead, though it may come after the pause, was held. Stamps in steps of
// `step` ms at any phase; the rest is drawn as for any camera.
SoundCamera BegunInALongHandover(uint64_t seed, uint64_t step)
{
    std::mt19937_64 random(seed ^ 0x10a9);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    CameraLimits limits = kDrawn;
    limits.lengthMs = 12000;
    limits.mostSessions = 1;
    limits.stampStep = step;
    CameraShape shape = DrawCamera(seed, limits).shape;
    shape.handOverMs = uniform(0.05, 0.5);
    const double stall = uniform(3000, 7000);
    const double again = stall + uniform(20, 200);
    const double until = stall + uniform(3000, 5000);
    return MakeCamera(seed, shape,
                      {{.from = 0,
                        .until = until,
                        .clock = static_cast<uint64_t>(uniform(1e4, 4.2e9)),
                        .soundFrom = uniform(-40, 40),
                        .soundUntil = until,
                        .stalls = {{-50, stall}, {again, again + uniform(40, 120)}},
                        .beepFirst = random() % 2 == 0}});
}

// The pictures read ahead that were handed over each come less late than the one before: the least of their delays
// would put the sound read with them seconds after its stamps. Stamps to the ms place it exactly.
TEST(SoundCameras, ARecordingBegunInsideALongHandoverKeepsToItsStamps)
{
    ExpectHandedOverKept([](uint64_t seed) { return BegunInALongHandover(seed, 1); }, 7800, 0);
}

// Coarse stamps place that sound within a block of where it was heard, as for any recording begun in a handover.
TEST(SoundCameras, ARecordingBegunInsideALongHandoverOnCoarseStampsKeepsItsSound)
{
    ExpectHandedOverKept([](uint64_t seed) { return BegunInALongHandover(seed, seed % 2 == 0 ? 120 : 1000); }, 7900, 1);
}

// A camera whose blocks begin on the steps of its coarse stamps, as a coder that starts with its clock's step does:
// blocks of 60 ms under stamps in steps of 120 ms, or of 100 ms under steps of a second. Its link has held everything
// from before the file's first picture on, and hands it over at once, faster than a frame in a tenth of a ms. The
// first picture lies near the end of a block: the sound before it is cut, and all of that block but its last ms.
SoundCamera BegunInAHandoverOnTheSteps(uint64_t seed)
{
    std::mt19937_64 random(seed ^ 0x57e95);
    const auto uniform = [&random](double from, double until) {
        return std::uniform_real_distribution<double>(from, until)(random);
    };
    const bool coarser = random() % 2 == 0;
    const uint64_t step = coarser ? 1000 : 120;
    const uint32_t frameBytes = coarser ? 1600 : 960;
    const double blockMs = frameBytes / 16.0;
    CameraShape shape =
        DrawCamera(seed,
                   {.lengthMs = 8000, .mostSessions = 1, .frameBytes = frameBytes, .stampStep = step, .stampPhase = 0})
            .shape;
    shape.handOverMs = uniform(0.005, 0.1);
    const auto blocks = static_cast<uint64_t>(static_cast<double>(step) / blockMs);
    // Where the first picture lies in its step.
    const double into = blockMs * static_cast<double>(random() % blocks) + blockMs - std::floor(uniform(1, 6));
    const double until = uniform(5000, 8000);
    return MakeCamera(seed, shape,
                      {{.from = 0,
                        .until = until,
                        .clock = step * static_cast<uint64_t>(uniform(10, 4e6)) + static_cast<uint64_t>(into),
                        .soundFrom = -into - blockMs * static_cast<double>(random() % 4),
                        .soundUntil = until,
                        .stalls = {{-50, uniform(500, 4000)}}}});
}

// The run cut before the file goes on into the block that the first picture lies in: that block is cut where the
// picture is, not put whole beside it. Where within a block the run lies, the stamps do not tell: half a block is
// allowed beyond the file's bounds.
TEST(SoundCameras, ARecordingBegunInsideAHandoverOnTheStampsStepsKeepsItsSound)
{
    ExpectHandedOverKept(BegunInAHandoverOnTheSteps, 7700, 0.5);
}

} // namespace
} // namespace Qiv::Test
