// Live video, audio and talk, local recording and snapshots.
#include "media/Judges.h"
#include "nvr/NvrTest.h"

using namespace Qiv;
using namespace Qiv::Test;

namespace {

class Live : public CNvrTest {
protected:
    void SetUp() override { ASSERT_EQ(Login(), QIVCMDRET_OK); }

    Taken NextPicture(int channel)
    {
        return Take([&](char** out, int* length) { return nvr->GetVideoData(channel, out, length, QIVDECFMT_YUV420); });
    }

    const CTempDir folder;
};

TEST_F(Live, TwoChannelsInFragmentsComeOutWholeAndOneRecordsWhileTheOtherOpens)
{
    const Clip first = MakeClip({.frames = 30, .keyInterval = 30});
    const Clip second = MakeClip({.width = 176, .height = 144, .frames = 30});
    recorder.SetClip(0, first);
    recorder.SetClip(2, second);
    recorder.Run("fragments = True");
    ASSERT_EQ(Open(0b001), QIVCMDRET_OK);
    ASSERT_EQ(nvr->StartRecord(0, (folder / "0.mp4").c_str(), QIVRECORDTYPE_MP4), QIVCMDRET_OK);
    ExpectLive(0, first, 0, 12);

    EXPECT_EQ(nvr->StartRecord(0, (folder / "0.avi").c_str(), QIVRECORDTYPE_AVI), 5);
    ASSERT_EQ(Open(0b100), QIVCMDRET_OK);
    recorder.Run("send_live(2, 0, 30)");
    ExpectLive(0, first, 12, 18);
    for (size_t i = 0; i < second.frames.size(); ++i) {
        const auto [header, data] = NextLive(2);
        EXPECT_EQ(data, second.frames[i].data);
        EXPECT_EQ(Format("%d %u %d %ux%u %d", header.channel, header.sequence, header.isKey, header.width,
                         header.height, static_cast<int>(header.pts)),
                  Format("2 %zu %d 176x144 %zu", i + 1, second.frames[i].key, 1000 + 40 * i));
    }
    EXPECT_EQ(nvr->StopRecord(0), QIVCMDRET_OK);
    EXPECT_EQ(nvr->StopRecord(0), QIVCMDRET_FAILED);
    EXPECT_EQ(PictureHashes(folder / "0.mp4"), first.hashes);

    recorder.Run("send_live(0, 30, 30); send_live(2, 30, 30)");
    for (const auto& [channel, clip] : {std::pair{0, &first}, {2, &second}}) {
        std::string pictures;
        for (size_t i = 0; i < clip->frames.size(); ++i)
            pictures += AsText(NextPicture(channel).data);
        const std::string file = folder / "decoded.nut";
        RunCommand({"ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                    Format("%ux%u", clip->options.width, clip->options.height), "-i", "-", "-c", "copy", file},
                   pictures);
        EXPECT_EQ(PictureHashes(file), clip->hashes);
    }
}

TEST_F(Live, SnapshotsShowTheLastDecodedOrTheLastRawKeyFrame)
{
    const Clip clip = MakeClip({.width = 176, .height = 144, .frames = 2});
    recorder.SetClip(1, clip);
    ASSERT_EQ(Open(0b10), QIVCMDRET_OK);
    const std::string path = folder / "snap.jpg";
    EXPECT_EQ(nvr->SnapPic2File(1, path.c_str()), QIVCMDRET_FAILED);
    EXPECT_EQ(nvr->SnapPicRawdataFile(1, path.c_str()), QIVCMDRET_FAILED);

    ExpectLive(1, clip, 0, 2);
    ASSERT_EQ(nvr->SnapPicRawdataFile(1, path.c_str()), QIVCMDRET_OK);
    EXPECT_EQ(Probe(path, "v", "stream=codec_name,width,height"), "mjpeg,176,144");

    recorder.Run("send_live(1, 0, 1)");
    NextPicture(1);
    std::string jpeg(1 << 20, 0);
    int length = static_cast<int>(jpeg.size());
    ASSERT_EQ(nvr->SnapPic2Buffer(1, jpeg.data(), &length), QIVCMDRET_OK);
    EXPECT_EQ(jpeg.substr(0, length), AsText(ReadFile(path)));

    recorder.Run(R"(of('live').send(1286, media('I', 1, b'\0\0\0\1\x06 no picture')))");
    NextLive(1);
    EXPECT_EQ(nvr->SnapPicRawdataBuffer(1, jpeg.data(), &length), QIVCMDRET_FAILED);
}

TEST_F(Live, AnOpenReportsEveryChannel)
{
    recorder.Run("open_results = {0: -1}");
    EXPECT_EQ(Open(0b11, kLong, QIVSTREAM_SUB), QIVCMDRET_FAILED);
    EXPECT_EQ(recorder.Run("sorted((r.key_byte, *r.words()) for r in seen(256))"),
              "(4, 0, 72000, 1)\n(5, 1, 72001, 1)");
    recorder.Run("open_results = {}");
    EXPECT_EQ(Open(0b01, kLong, QIVSTREAM_SUB), QIVCMDRET_OK);
    EXPECT_EQ(Open(0b10, kLong, QIVSTREAM_MAIN), QIVCMDRET_OK);
    EXPECT_EQ(recorder.Run("words(256)"), "1 72001 0");

    EXPECT_EQ(nvr->OpenVideo(0b100, 0, QIVNVR_VIDEOMODE_REDEC, QIVNVR_REDECPQMODE{2}, QIVNVR_REDECMODE{3}, 9, kLong),
              0);
    EXPECT_EQ(recorder.Run("words(297)"), "9 72002 2 3");
    EXPECT_EQ(Open(0), QIVCMDRET_NOT_SENT);
    EXPECT_EQ(Open(1 << 4, kShort), QIVCMDRET_NOT_SENT) << "the recorder has four channels";
    EXPECT_EQ(recorder.Run("any(c.channel == 4 for c in connections)"), "False");
}

TEST_F(Live, AFirstFrameConfirmsItsOwnChannelOnly)
{
    recorder.SetClip(0, FakeClip(0));
    recorder.Run("unanswered = {256}");
    EXPECT_EQ(Open(0b11, kShort), QIVCMDRET_NOT_SENT);
    recorder.Await("len(seen(256)) == 2");
    recorder.Run("send_live(0, 0, 100000, 0.005)");
    EXPECT_EQ(Open(0b01), QIVCMDRET_OK);
    EXPECT_EQ(Open(0b10, kShort), QIVCMDRET_NOT_SENT);
}

TEST_F(Live, AChannelClosedBeforeItOpenedStaysClosed)
{
    recorder.Run("unanswered = {272}");
    EXPECT_EQ(Open(1, kShort), QIVCMDRET_NOT_SENT);
    recorder.Await("last(272).role == 'live'");
    EXPECT_EQ(nvr->CloseVideo(1, kLong), QIVCMDRET_OK);
    recorder.Run("unanswered = set(); on_key(last(272))");
    ASSERT_EQ(Open(0b10), QIVCMDRET_OK);
    EXPECT_EQ(recorder.RunForInt("len(seen(256))"), 1);

    // A closed channel keeps its connection.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Open(1), QIVCMDRET_OK);
        EXPECT_EQ(nvr->CloseVideo(1, kLong), QIVCMDRET_OK);
    }
    EXPECT_EQ(recorder.Run("count('live'), len(seen(256)), len(seen(257))"), "(2, 3, 2)");
}

TEST_F(Live, BrokenFramesAreDroppedAndTheStreamGoesOn)
{
    const Clip clip = FakeClip(3);
    recorder.SetClip(0, clip);
    ASSERT_EQ(Open(1), QIVCMDRET_OK);
    recorder.Run("live = of('live'); live.send_raw(b'noise QVN')");
    recorder.Run("live.send(1286, media('I', 0, b'cut short')[:-1]); live.send(1286, media('I', 0, b'')[:51])");
    recorder.Run("live.send(1286, media('I', 40, b'no such channel')); live.send(1286, media('I', 1, b'not open'))");
    ExpectLive(0, clip, 0, 3);

    recorder.Run("send_live(0, 3, 1)");
    char small[100];
    int length = -1;
    EXPECT_EQ(nvr->GetRawVideoData(0, small, sizeof small, &length), QIVCMDRET_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(NextLive(0).data, clip.frames[3].data);
    EXPECT_EQ(nvr->GetRawVideoData(1, small, sizeof small, &length), QIVCMDRET_FAILED);
}

TEST_F(Live, AudioComesAsPcmAndTalkGoesInBlocks)
{
    recorder.SetClip(1, FakeClip(1));
    EXPECT_EQ(nvr->OpenTalk(1, kLong), QIVCMDRET_NO_ADAPTER);
    ASSERT_EQ(Open(0b10), QIVCMDRET_OK);
    recorder.Run("send_live(1, 5, 1, audio=True)");
    const Taken audio = Take([&](char** out, int* length) { return nvr->GetAudioData(1, out, length); });
    EXPECT_EQ(audio.data, Bytes(640, 5));
    EXPECT_EQ(uint32_t{audio.header.frameRate}, 8000U);
    std::vector<char> resampled(4000);
    EXPECT_NEAR(nvr->AudioResampled(AsText(audio.data).data(), 640, resampled.data()), 1700, 100);

    EXPECT_EQ(nvr->OpenTalk(1, kLong), QIVCMDRET_OK);
    const Bytes speech = RandomBytes(2000);
    EXPECT_EQ(nvr->SendTalkData(AsText(speech).data(), 2000, 1), QIVCMDRET_OK);
    recorder.Run("talk_result = 1");
    EXPECT_EQ(nvr->CloseTalk(1, kLong), QIVCMDRET_FAILED);
    EXPECT_EQ(recorder.Run("[(*r.words(2), len(r.payload)) for r in seen(262)]"),
              "(1, 960, 968)\n(1, 960, 968)\n(1, 80, 968)");
    EXPECT_EQ(recorder.RunForBytes("b''.join(r.payload[8:] for r in seen(262))[:2000]"), speech);
    // The talk data holds a byte of its own.
    EXPECT_EQ(recorder.Run("last(260).key_byte, last(262).key_byte, last(261).key_byte"), "(36, 37, 38)");
}

// The recorder may answer talk data, at any time. Its answers complete no other command.
TEST_F(Live, AnswersToTalkDataCompleteNoOtherCommand)
{
    const Clip clip = FakeClip(1);
    recorder.SetClip(1, clip);
    ASSERT_EQ(Open(0b10), QIVCMDRET_OK);
    ASSERT_EQ(nvr->OpenTalk(1, kLong), QIVCMDRET_OK);
    const Bytes speech = RandomBytes(640);
    ASSERT_EQ(nvr->SendTalkData(AsText(speech).data(), 640, 1), QIVCMDRET_OK);
    recorder.Run("unanswered = {287}");
    auto waiting = Start([&] { return Cgi("cmd=echo&n=mine"); });
    recorder.Await("seen(287)");
    ASSERT_EQ(nvr->SendTalkData(AsText(speech).data(), 640, 1), QIVCMDRET_OK);
    recorder.Await("len(seen(262)) == 2");

    // The picture after the answers tells that they have been read.
    recorder.Run("[r.reply(1342, bytes([7]) * 8) for r in seen(262)]");
    ExpectLive(1, clip, 0, 1);
    recorder.Run("on_cgi(seen(287)[0])");
    EXPECT_EQ(waiting.get(), "<CGI_Result><result>0</result><n>mine</n></CGI_Result>");
    EXPECT_EQ(recorder.Run("len({r.key_byte for r in seen(262)}), last(262).key_byte == last(287).key_byte"),
              "(1, False)");
    EXPECT_EQ(nvr->CloseTalk(1, kLong), QIVCMDRET_OK);
}

// Every byte that commands share is held by one that waits: talk data and closes send nothing and say so, and what
// the caller closed stays closed across a new login.
TEST_F(Live, WithNoByteFreeNothingGoesOutAndWhatWasClosedStaysClosed)
{
    recorder.SetClip(1, FakeClip(1));
    recorder.Run("playback_frames = 10**6");
    ASSERT_EQ(Open(0b10), QIVCMDRET_OK);
    ASSERT_EQ(nvr->OpenTalk(1, kLong), QIVCMDRET_OK);
    ASSERT_EQ(nvr->OpenPlayBack(0b10, 0, 0, 0, {}, kLong), QIVCMDRET_OK);

    const int heard = HoldEveryByte();
    const Bytes speech = RandomBytes(640);
    EXPECT_EQ(nvr->SendTalkData(AsText(speech).data(), 640, 1), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->CloseVideo(0b10, kShort), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->ClosePlayback(), QIVCMDRET_NO_ADAPTER);
    EndHolds();
    ASSERT_EQ(nvr->Logout(), QIVCMDRET_OK);
    ASSERT_EQ(Login(), QIVCMDRET_OK);
    Cgi("cmd=sync");
    // Besides the keep-alives, which go out on the login's byte, and the new login.
    EXPECT_EQ(recorder.Run(Format("[r.type for r in requests[%d:] if r.type not in (272, 273, 276, 286)]", heard)),
              "287");
}

TEST_F(Live, AHookTakesTheFramesInPlaceOfTheRings)
{
    recorder.SetClip(0, FakeClip(0));
    std::atomic<int> bytes = 0;
    CNvrApiImpl::StreamHook hook = [](QIVDEC_DATA*, int length, void* user) {
        *static_cast<std::atomic<int>*>(user) += length;
    };
    nvr->SetHookStream(&hook, &bytes);
    ASSERT_EQ(Open(1), QIVCMDRET_OK);
    recorder.Run("send_live(0, 0, 1)");
    ASSERT_TRUE(WaitUntil([&] { return bytes == 960; }));
    Clock::Advance(std::chrono::milliseconds(1100));
    recorder.Run("send_live(0, 1, 1)");
    ASSERT_TRUE(WaitUntil([&] { return bytes == 960 + 961; }));
    EXPECT_GE(nvr->MediaSpeed(), 961);

    char* out = nullptr;
    int length = 0;
    EXPECT_EQ(nvr->GetRawVideoData2(0, &out, INT32_MAX, &length), QIVCMDRET_FAILED);
    ReleaseDevice();
}

TEST_F(Live, ARecordingsErrorBecomesAnEvent)
{
    recorder.SetClip(0, MakeClip({.width = 176, .height = 144, .frames = 2}));
    ASSERT_EQ(Open(1), QIVCMDRET_OK);
    EXPECT_EQ(nvr->StartRecord(32, "x", QIVRECORDTYPE_MP4), QIVCMDRET_ARGS_ERROR);
    EXPECT_EQ(nvr->StartRecord(0, (folder / "none/a.mp4").c_str(), QIVRECORDTYPE_MP4), QIVCMDRET_FAILED);
    ASSERT_EQ(nvr->StartRecord(0, (folder / "a.mp4").c_str(), QIVRECORDTYPE_MP4), QIVCMDRET_OK);
    recorder.Run("of('live').send(1286, clips[0].frame(0, 0)); clips[0].size = (320, 240); send_live(0, 2, 4)");
    EXPECT_EQ(NextEvent(258).length, 0);
}

} // namespace
