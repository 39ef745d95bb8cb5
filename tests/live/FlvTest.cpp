#include "Player.h"
#include "Records.h"
#include "base/Text.h"
#include "live/CFlvAudio.h"
#include "live/CFlvVideo.h"
#include "live/FlvTagHeader.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>

namespace Qiv::Test {
namespace {

template <class Track>
struct Packer {
    Packer() { track.Restart(); }
    void Put(const Bytes& record) { track.Put(MediaRecord::Parse(record).value()); }

    std::vector<Tag> tags;
    Track track{[this](ByteView tag) { tags.push_back(Tag::Parse(tag)); }};
};

// The tags in short: S for a sequence header, K for a key frame, P for another picture, each with its time.
std::string Pack(const std::vector<Video>& records)
{
    Packer<Live::CFlvVideo> packer;
    for (const Video& record : records)
        packer.Put(record.Record());
    std::string text;
    for (const Tag& tag : packer.tags)
        text += Format("%c%u ", tag.IsSequenceHeader() ? 'S' : tag.data[0] == 0x17 ? 'K' : 'P', tag.time);
    return std::string(Trim(text));
}

TEST(FlvVideo, GivesEachUnitItsOwnLength)
{
    const Bytes delimiter = {0x09, 0xF0};
    const Bytes sei = {0x06, 0x05, 0x80};
    const std::vector<Bytes> slices = {kIdr, {0x65, 1}, {0x65, 0, 0, 3, 1}, {0x65, 3}};
    for (const size_t startCodeSize : {3, 4}) {
        Packer<Live::CFlvVideo> packer;
        Video key{.units = {delimiter, kPps, kSps, sei}, .key = true, .startCodeSize = startCodeSize};
        key.units.insert(key.units.end(), slices.begin(), slices.end());
        packer.Put(key.Record());
        packer.Put(Video{.units = {sei, kInter, kInter}, .startCodeSize = startCodeSize}.Record());

        ASSERT_EQ(packer.tags.size(), 3U);
        EXPECT_EQ(packer.tags[0].data, (Bytes{0x17, 0,    0,    0, 0,    1,    0x64, 0, 0x1F, 0xFF, 0xE1, 0,
                                              5,    0x67, 0x64, 0, 0x1F, 0xAC, 1,    0, 3,    0x68, 0xEE, 0x3C}));
        EXPECT_EQ(packer.tags[1].data[0], 0x17);
        EXPECT_EQ(packer.tags[1].Units(), slices);
        EXPECT_EQ(packer.tags[2].data[0], 0x27);
        EXPECT_EQ(packer.tags[2].Units(), (std::vector{kInter, kInter}));
    }
}

TEST(FlvVideo, SendsPicturesOnlyBehindTheirParameterSets)
{
    const Bytes otherPps = {0x68, 0xCE};
    EXPECT_EQ(Pack({{{kIdr}, 900, true}, {{kInter}, 950}, KeyFrame(1000), {{kInter}, 1040}, KeyFrame(1080)}),
              "S0 K0 P40 K80");
    // New sets at the same size, whole or in part.
    EXPECT_EQ(Pack({KeyFrame(0), {{kSps, otherPps, kIdr}, 40, true}, {{kIdr}, 80, true}, {{kPps, kIdr}, 120, true}}),
              "S0 K0 S40 K40 K80 S120 K120");
    // A new size, whose first key frames lack a set.
    EXPECT_EQ(Pack({KeyFrame(0),
                    {{kIdr}, 40, true, 320},
                    {{kInter}, 80, false, 320},
                    {{kSps, kIdr}, 120, true, 320},
                    {{kSps, kPps, kIdr}, 160, true, 320},
                    {{kInter}, 200, false, 320}}),
              "S0 K0 S160 K160 P200");
    // H.265 in between; its slice header would pass for an H.264 slice.
    EXPECT_EQ(Pack({KeyFrame(0), {{{0x02, 0x01, 0xD0}}, 40, false, 640, QIVCODEC_H265}, {{kInter}, 80}, KeyFrame(120)}),
              "S0 K0 S120 K120");
    // The sets in a record of their own, and a record with nothing in it.
    EXPECT_EQ(Pack({{{kSps, kPps}, 0, true}, {{kIdr}, 0, true}, {{}, 20}, {{kInter}, 40}}), "S0 K0 P40");
}

TEST(FlvVideo, TimeRisesPastTwentyFourBitsAndOverTheCamerasWrap)
{
    constexpr uint64_t kStart = 0x7FFFFFF0 - 0xFFFFF0;
    EXPECT_EQ(Pack({KeyFrame(kStart), {{kInter}, 0x7FFFFFF0}, {{kInter}, 0x18}, {{kInter}, 0x15}, {{kInter}, 0x40}}),
              "S0 K0 P16777200 P16777240 P16777241 P16777280")
        << "a picture stamped 3 ms early comes 1 ms after the one before";
}

// When the camera's clock starts over, the picture goes on no earlier than where the sound has come to.
TEST(FlvVideo, GoesOnFromTheSoundAfterTheCamerasClockStartsOver)
{
    uint64_t soundEnd = 0;
    std::vector<Tag> tags;
    Live::CFlvVideo track([&](ByteView tag) { tags.push_back(Tag::Parse(tag)); },
                          [&](const Live::Arrival&) { return soundEnd; });
    track.Restart();
    const auto timeOf = [&](const Video& record) {
        track.Put(MediaRecord::Parse(record.Record()).value());
        return tags.back().time;
    };
    EXPECT_EQ(timeOf(KeyFrame(10'000)), 0U);
    EXPECT_EQ(timeOf({{kInter}, 10'040}), 40U);
    soundEnd = 500;
    EXPECT_EQ(timeOf({{kInter}, 12'000}), 2000U) << "a gap is followed, whatever the sound";
    EXPECT_EQ(timeOf({{kInter}, 1000}), 2040U) << "the sound has not come as far";
    soundEnd = 2600;
    EXPECT_EQ(timeOf({{kInter}, 500}), 2600U);
    EXPECT_EQ(timeOf({{kInter}, 540}), 2640U);

    // A key frame with new sets, stamped a frame before the picture before, is of the same clock. Its sequence
    // header and its picture carry one time.
    const size_t before = tags.size();
    const uint64_t clockStarts = track.Position().clockStarts;
    soundEnd = 5000;
    EXPECT_EQ(timeOf({{kSps, {0x68, 0xCE}, kIdr}, 500, true}), 2641U);
    ASSERT_EQ(tags.size(), before + 2);
    EXPECT_TRUE(tags[before].IsSequenceHeader());
    EXPECT_EQ(tags[before].time, 2641U);
    EXPECT_EQ(track.Position().clockStarts, clockStarts) << "no new clock";
    EXPECT_EQ(timeOf({{kInter}, 580}), 2680U);
}

TEST(FlvAudio, EncodesEveryWholeFrameOfAnyRecord)
{
    Packer<Live::CFlvAudio> packer;
    for (int run = 0; run < 2; ++run) {
        size_t heard = 0;                                               // samples
        for (const size_t samples : {320, 0, 30000, 1500, 1500, 472}) { // 33 frames; the encoder holds one back.
            packer.Put(AudioRecord(MakeTone(samples), 777 + heard / 8));
            heard += samples;
        }

        ASSERT_EQ(packer.tags.size(), 1 + 31U);
        EXPECT_EQ(packer.tags[0].data, (Bytes{0xAF, 0x00, 0x15, 0x88}));
        EXPECT_EQ(packer.tags[0].time, 0U);
        for (size_t i = 1; i < packer.tags.size(); ++i) {
            EXPECT_EQ(packer.tags[i].type, Tag::kAudio);
            EXPECT_EQ(packer.tags[i].data[1], 1);
            EXPECT_EQ(packer.tags[i].time, (i - 1) * 128);
        }
        packer.tags.clear();
        packer.track.Restart();
    }
}

// A camera's sound: 60 ms blocks of silence, but for every 25th, which beeps. The beeps are 1.5 s apart.
struct SoundStretch {
    uint64_t firstStamp = 0;
    int blocks = 0;
    int jitterMs = 0;       // each stamp is off by up to this, either way
    uint64_t stampStep = 1; // the camera's clock reads in steps this long, the start of the step it is in
};

TEST(FlvAudio, PlacesEveryBeepAtItsStampOnThePicturesTimeLine)
{
    constexpr uint64_t kPicture = 100'000; // the stamp of the picture at time 0
    constexpr uint64_t kBlockMs = 60;
    constexpr uint32_t kLongTime = (1U << 24) - 4000;
    struct Case {
        const char* what;
        std::vector<SoundStretch> stretches;
        uint32_t pictureTime = 0;
    };
    const Case kCases[] = {
        {"steady", {{kPicture, 300}}},
        {"stamps that jitter", {{kPicture, 300, 4}}},
        {"an outage of 5 s", {{kPicture, 100}, {kPicture + 6000 + 5000, 100}}},
        {"a ring that overran by ten blocks", {{kPicture, 100}, {kPicture + 6000 + 600, 100}}},
        {"sound that began before the picture", {{kPicture - 3000, 150}}},
        {"past 24 bits of time", {{kPicture, 150}}, kLongTime},
        // Several blocks share a stamp, and what follows a step of the clock begins on it.
        {"stamps in steps of 120 ms", {{kPicture + 20'000, 300, 0, 120}}},
        {"stamps in steps of 1 s", {{kPicture + 20'000, 300, 0, 1000}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CTempDir folder;
        Bytes flv = Live::FlvHeader(false, true);
        // The picture keeps up with the sound, and comes in before each block.
        Live::VideoPosition picture{c.pictureTime, kPicture, 0, 0, 1};
        Live::Arrival arrival{.picture = {1, kPicture, 1}};
        Live::CFlvAudio track([&](ByteView tag) { flv.insert(flv.end(), tag.begin(), tag.end()); },
                              [&] { return picture; });
        track.Restart();
        std::vector<double> beeps; // when each should be heard
        int block = 0;
        for (const SoundStretch& stretch : c.stretches) {
            for (int i = 0; i < stretch.blocks; ++i, ++block) {
                const uint64_t stamp = stretch.firstStamp + i * kBlockMs;
                const int jitter = stretch.jitterMs ? block * 7 % (2 * stretch.jitterMs + 1) - stretch.jitterMs : 0;
                const bool beep = block % 25 == 5;
                if (stamp > picture.stamp) {
                    arrival.picture = {arrival.picture.number + 1, stamp, 1, stamp - picture.stamp};
                    picture = {static_cast<uint32_t>(picture.timeMs + stamp - picture.stamp), stamp, 0, 0, 1};
                }
                const uint64_t told = stamp / stretch.stampStep * stretch.stampStep + jitter;
                track.Put(MediaRecord::Parse(AudioRecord(beep ? MakeTone(480, 1000) : Bytes(960, 0), told)).value(),
                          arrival);
                if (beep && stamp >= kPicture)
                    beeps.push_back(static_cast<double>(stamp - kPicture + c.pictureTime));
            }
        }
        WriteFile(folder / "sound.flv", flv);
        const std::vector<double> heard = SoundOnsets(folder / "sound.flv");
        ASSERT_EQ(heard.size(), beeps.size()) << testing::PrintToString(heard) << testing::PrintToString(beeps);
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], beeps[i], 10) << "beep " << i;
    }
}

// The video thread may move the picture on between any two looks that the sound takes at it. Here the camera's clock
// starts over, and its sound came back before the picture: each frame goes by the picture before or by the one after,
// never by a mix of the two, wherever the picture moves on.
TEST(FlvAudio, PlacesEachFrameByOnePicture)
{
    const Live::VideoPosition before{5000, 5000, 0};
    const Live::VideoPosition after{5040, 100, 1};
    constexpr uint64_t kSoundStamp = 200;
    const std::vector<uint32_t> byBefore = {200, 328, 456, 584, 712, 840};
    const std::vector<uint32_t> byAfter = {5140, 5268, 5396, 5524, 5652, 5780};
    for (int movesAt = 0; movesAt < 45; ++movesAt) {
        SCOPED_TRACE(movesAt);
        int looks = 0;
        std::vector<uint32_t> times;
        Live::CFlvAudio track(
            [&](ByteView tag) {
                if (const Tag parsed = Tag::Parse(tag); !parsed.IsSequenceHeader())
                    times.push_back(parsed.time);
            },
            [&] { return looks++ < movesAt ? before : after; });
        track.Restart();
        for (uint64_t i = 0; i < 35; ++i)
            track.Put(MediaRecord::Parse(AudioRecord(MakeTone(320), kSoundStamp + i * 40)).value());
        ASSERT_GE(times.size(), byBefore.size());
        times.resize(byBefore.size());
        // The frames before the picture moved on go by the one before, those after by the one after.
        bool byOne = false;
        for (size_t moved = 0; moved <= times.size(); ++moved) {
            std::vector<uint32_t> expected(byBefore.begin(), byBefore.begin() + moved);
            expected.insert(expected.end(), byAfter.begin() + moved, byAfter.end());
            byOne = byOne || times == expected;
        }
        EXPECT_TRUE(byOne) << testing::PrintToString(times);
    }
}

// A camera may stamp its sound as far from its picture as 64 bits go. Sound that cannot be placed by its stamp goes
// on at its own pace.
TEST(FlvAudio, TakesStampsThatAreAsFarApartAsCanBe)
{
    constexpr uint64_t kHalfWay = uint64_t{1} << 63;
    const struct {
        const char* what;
        std::optional<Live::VideoPosition> picture;
        std::vector<uint64_t> soundStamps; // of records of 512 ms, four frames
    } cases[] = {
        {"from the picture", Live::VideoPosition{0, 1000}, {1000 + kHalfWay, 1512 + kHalfWay, 2024 + kHalfWay}},
        {"from the sound before", Live::VideoPosition{0, 1000}, {1000, 1512 + kHalfWay, 2024 + kHalfWay}},
        {"without a picture", std::nullopt, {0, kHalfWay, kHalfWay + 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> times;
        Live::CFlvAudio track(
            [&](ByteView tag) {
                if (const Tag parsed = Tag::Parse(tag); !parsed.IsSequenceHeader())
                    times.push_back(parsed.time);
            },
            [&] { return c.picture; });
        track.Restart();
        for (const uint64_t stamp : c.soundStamps)
            track.Put(MediaRecord::Parse(AudioRecord(MakeTone(4096), stamp)).value());
        ASSERT_GE(times.size(), 8U);
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(times[i], i * 128) << "frame " << i;
    }
}

size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Without an encoder, sound is dropped as it comes: an hour of it leaves nothing behind. The next stream tries again.
TEST(FlvAudio, KeepsNothingOfSoundThatItCannotEncode)
{
    constexpr int kAnHourOfBlocks = 60'000;
    const Bytes silence(960, 0);
    Packer<Live::CFlvAudio> packer;
    av_max_alloc(64 * 1024); // too little for FFmpeg's AAC encoder to open
    const size_t before = HeapInUse();
    for (uint64_t block = 0; block < kAnHourOfBlocks; ++block)
        packer.Put(AudioRecord(silence, block * 60));
    const size_t grown = HeapInUse() - std::min(before, HeapInUse());
    av_max_alloc(INT_MAX);
    EXPECT_TRUE(packer.tags.empty());
    EXPECT_LT(grown, 64 * 1024U);

    packer.track.Restart();
    for (uint64_t block = 0; block < 20; ++block)
        packer.Put(AudioRecord(silence, block * 60));
    EXPECT_FALSE(packer.tags.empty());
}

TEST(FlvTagHeader, ReadsBackWithTheExtendedTime)
{
    const TAG_HEADER header{9, {1, 2, 3}, {4, 5, 6}, 7, {0, 0, 8}};
    _ZTag tag{};
    getZtag(&header, &tag);
    EXPECT_EQ(std::tie(tag.type, tag.dataSize, tag.timeStamp, tag.streamId),
              std::tuple(9U, 0x010203U, 0x07040506U, 8U));
}

} // namespace
} // namespace Qiv::Test
