#include "nvr/NvrTest.h"

#include <map>

using namespace Qiv;
using namespace Qiv::Test;
using namespace QivSdk;

namespace {

constexpr auto kPause = QIVNVR_PBCMD_1;
constexpr auto kResume = QIVNVR_PBCMD_2;
constexpr auto kSeek = QIVNVR_PBCMD_3;

// The stand-in takes a playback's first value, and a seek's, as the picture to go on from.
class Playback : public CNvrTest {
protected:
    void SetUp() override
    {
        for (const auto& [channel, clip] : clips)
            recorder.SetClip(channel, clip);
        ASSERT_EQ(Login(), QIVCMDRET_OK);
    }

    int Play(int mask, unsigned first = 0) { return nvr->OpenPlayBack(mask, first, 0, 0, {}, kLong); }

    // The next record of any channel that is not a start frame.
    Taken Next()
    {
        for (;;) {
            const Taken taken = Take([&](char** out, int* length) {
                for (const auto& [channel, clip] : clips) {
                    if (nvr->GetPBRawVideoData2(channel, out, INT32_MAX, length) == QIVCMDRET_OK)
                        return QIVCMDRET_OK;
                }
                return QIVCMDRET_FAILED;
            });
            if (taken.header.index != kTagStart)
                return taken;
        }
    }

    void ExpectPictures(std::initializer_list<int> channels, int first, int end)
    {
        for (int i = first; i < end; ++i) {
            for (const int channel : channels) {
                const auto [header, data] = Next();
                ASSERT_EQ(Format("%d %u %d", header.channel, header.sequence, static_cast<int>(header.pts)),
                          Format("%d %d %d", channel, i + 1, 1000 + 40 * i));
                ASSERT_EQ(data, clips[channel].frames[i % 20].data);
            }
        }
    }

    void AwaitFullRing()
    {
        QIVNVR_CacheInfo cache{};
        ASSERT_TRUE(WaitUntil([&] { return nvr->GetPBCacheInfo(0, &cache) == 0 && cache.frames >= 1999; }));
    }

    std::map<int, Clip> clips{{1, FakeClip(1, 200)}, {3, FakeClip(3, 200)}};
};

TEST_F(Playback, TwoChannelsWithPauseSeekAndASlowReaderLoseNothing)
{
    recorder.Run("playback_frames = 2500");
    ASSERT_EQ(nvr->OpenPlayBack(0b1010, 0, 22, 33, QIVNVR_VIDEOMODE_REDEC, kLong), QIVCMDRET_OK);
    EXPECT_EQ(recorder.Run("words(264)"), "71001 0 22 33 10 1");
    AwaitFullRing();
    EXPECT_EQ(nvr->GetPBFrameSize(0b1010), 100);
    EXPECT_GT(nvr->GetPBSavedMemSize(0b1010), 0);

    EXPECT_EQ(nvr->PlayBackCmd(kPause, 0, 1), QIVCMDRET_OK);
    ExpectPictures({1, 3}, 0, 500);
    EXPECT_EQ(nvr->PlayBackCmd(kResume, 0, 1), QIVCMDRET_OK);
    EXPECT_EQ(nvr->PlayBackCmd(QIVNVR_PBCMD{6}, 0, 1), QIVCMDRET_ARGS_ERROR);
    ExpectPictures({1, 3}, 500, 1200);

    AwaitFullRing();
    EXPECT_EQ(nvr->PlayBackCmd(kSeek, 2400, 1), QIVCMDRET_OK);
    ExpectPictures({1, 3}, 2400, 2500);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(uint32_t{Next().header.index}, kTagEnd);
    EXPECT_EQ(nvr->GetPBSavedMemSize(0), 100);

    EXPECT_EQ(nvr->ClosePlayback(), QIVCMDRET_OK);
    recorder.Await("seen(265)");
    EXPECT_EQ(recorder.Run("words(269), len({r.key_byte for r in requests if 265 <= r.type <= 271})"), "('1 2400', 4)");
    EXPECT_EQ(nvr->ClosePlayback(), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->GetPBSavedMemSize(0b1010), 0);
}

TEST_F(Playback, AFullRingHoldsUpNeitherANewPlaybackNorALogoutNorARelease)
{
    recorder.Run("playback_frames = 10**6; confirms_playback = False");
    ASSERT_EQ(Play(0b1010), QIVCMDRET_OK);
    AwaitFullRing();
    ASSERT_EQ(Play(0b0010, 500000), QIVCMDRET_OK);
    ExpectPictures({1}, 500000, 500100);
    AwaitFullRing();
    EXPECT_EQ(nvr->Logout(), QIVCMDRET_OK);

    ASSERT_EQ(Login(), QIVCMDRET_OK);
    ASSERT_EQ(Play(0b1000), QIVCMDRET_OK);
    AwaitFullRing();
    ReleaseDevice();
}

TEST_F(Playback, AFifthChannelDoesNotBlockTheOthers)
{
    recorder.Run("clips[0] = clips[2] = clips[7] = clips[1]; playback_frames = 3");
    clips[0] = clips[2] = clips[1];
    ASSERT_EQ(Play(0b10001111), QIVCMDRET_OK);
    ExpectPictures({0, 1, 2, 3}, 0, 3);
}

TEST_F(Playback, ByMacIsDecodedAsChannelZeroWithItsSound)
{
    const Clip clip = MakeClip({.width = 176, .height = 144, .frames = 5});
    recorder.SetClip(5, clip);
    recorder.Run("playback_frames = 5");
    ASSERT_EQ(nvr->OpenPlayBackByMac(1 << 5, 0, 0, 0, {}, "00626E000001", "clip.mp4", kLong), QIVCMDRET_OK);
    EXPECT_EQ(recorder.Run("text(last(302).payload[24:]), text(last(302).payload[40:]), len(last(302).payload)"),
              "('00626E000001', 'clip.mp4', 296)");

    const auto decoded = [&](char** out, int* length) { return nvr->GetPBVideoData(0, out, length, QIVDECFMT_RGB24); };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Take(decoded).data.size(), 176U * 144 * 3);
    EXPECT_EQ(uint32_t{Take(decoded).header.index}, kTagEnd);

    recorder.Run("of('playback').send(1299, media('A', 5, b'pcm!'))");
    EXPECT_EQ(AsText(Take([&](char** out, int* length) { return nvr->GetPBAudioData(0, out, length); }).data), "pcm!");

    ASSERT_EQ(Play(0b10), QIVCMDRET_OK);
    EXPECT_EQ(recorder.Run("len(seen(302)), len(seen(264))"), "(1, 1)");
}

TEST(PlaybackClock, CutsPausesAndNumbersAudioByItsTime)
{
    const struct {
        bool audio;
        uint32_t sequence;
        uint64_t time;
        uint64_t pts;
        uint32_t outSequence;
    } frames[] = {
        {false, 4, 1000, 1000, 4},    {false, 5, 9000, 9000, 5}, // a long frame is no pause
        {false, 9, 11000, 11000, 9},                             // nor is a short break
        {false, 1, 19000, 11000, 1},  {true, 70, 19010, 11010, 70}, {true, 71, 19040, 11040, 71},
        {true, 72, 19170, 11170, 73}, {true, 1, 29170, 11170, 73}, // the audio meets the next pause first,
        {false, 7, 29200, 11200, 7},                               // and the video does not cut it again
    };
    CPlaybackClock clock;
    for (const auto& frame : frames) {
        QIVDEC_DATA record{.channel = 2, .time = frame.time, .sequence = frame.sequence, .pts = frame.time};
        frame.audio ? clock.RewriteAudio(record) : clock.RewriteVideo(record);
        EXPECT_EQ(uint64_t{record.pts}, frame.pts) << frame.time;
        EXPECT_EQ(uint32_t{record.sequence}, frame.outSequence) << frame.time;
    }

    clock.Restart(2);
    QIVDEC_DATA record{.channel = 2, .time = 90000, .sequence = 50, .pts = 777};
    clock.RewriteVideo(record);
    EXPECT_EQ(uint64_t{record.pts}, 777U);
}

} // namespace
