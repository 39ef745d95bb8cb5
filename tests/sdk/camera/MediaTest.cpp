#include "Helpers.h"

#include "base/CMsgQue.h"
#include "base/Text.h"
#include "sdk/api/Wait.h"
#include "sdk/camera/device/CMediaRings.h"
#include "support/Clip.h"
#include "support/Files.h"

#include <filesystem>

namespace Qiv::Test {
namespace {

class Media : public CBothRoads {
protected:
    // Frames are sent by hand, unless the test turns `autoplay` on.
    void SetUp() override
    {
        camera.Run("autoplay = False; clip = Clip(b'', 'h264', (2, 2))");
        ASSERT_EQ(Login(), 0);
    }

    void SendVideo(ByteView data, const std::string& more = "")
    {
        camera.Run("send_video(" + PyBytes(data) + more + ")");
    }

    // The header of the record that must come next, with this data.
    static QIVDEC_DATA Expect(const Bytes& record, ByteView data)
    {
        const auto parsed = MediaRecord::Parse(record).value();
        EXPECT_EQ(record.size(), 60 + data.size());
        EXPECT_TRUE(std::ranges::equal(parsed.data, data)) << "a record of " << data.size() << " bytes differs";
        return parsed.header;
    }

    int WaitingVideoBytes(int room = 4096) const
    {
        std::string buffer(room, 0);
        int length = -1;
        EXPECT_EQ(QivSdk_GetRawData(handle, buffer.data(), room, &length), 0);
        return length;
    }

    // Once this returns, the SDK has taken all that the camera sent on the media connection before.
    void Sync()
    {
        char byte = 0;
        int length = 0;
        const tagGetSnapFileNewMsg file{};
        camera.Run("fault(1021, result=5)");
        EXPECT_EQ(QivSdk_SnapFileNew(handle, kLong, &byte, 1, &length, &file), 5);
    }
};
QIV_ON_BOTH_ROADS(Media);

TEST_P(Media, RecordsEqualTheFramesSentHoweverTheyAreWritten)
{
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_SUB, kLong), 0);
    EXPECT_EQ(camera.Run("struct.unpack_from('<I', payloads(1002)[0], 132)[0]"), "1");

    // With the 24 bytes of the header, these end around the edges of the encrypted runs.
    int index = 0;
    for (const int split : {0, 1}) {
        camera.Run("split = " + std::to_string(split));
        for (const size_t size : {1, 7, 8, 103, 104, 4072, 4087, 4088, 4199, 4200, split ? 9000 : 1200000}) {
            const Bytes data = RandomBytes(size, ++index);
            SendVideo(data, Format(", key=%d, index=%d, time_ms=2**40 + %d, size=(1920, 1080), fps=30", index % 3 == 1,
                                   index, index));
            const QIVDEC_DATA expected{.kind = 0,
                                       .codec = 14,
                                       .isKey = index % 3 == 1,
                                       .index = static_cast<uint32_t>(index),
                                       .width = 1920,
                                       .height = 1080,
                                       .frameRate = 30,
                                       .pts = (uint64_t{1} << 40) + index,
                                       .length = static_cast<uint32_t>(size)};
            EXPECT_EQ(ToBytes(BytesOf(Expect(NextVideo(), data))), ToBytes(BytesOf(expected)));
        }
    }
}

TEST_P(Media, ARealClipPlaysAndRecords)
{
    const std::string codec = IsEncrypted() ? "h265" : "h264";
    const CTempDir folder;
    camera.Run("clip = Clip.generate('" + codec + "', fps=100, frames=30, gop=10); autoplay = True; loop = False");
    WriteFile(folder / ("source." + codec), camera.RunForBytes("clip.stream"));

    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    ASSERT_EQ(QivSdk_StartRecord(handle, QIVRECORDTYPE_AVI, (folder / "a.avi").c_str()), 0);
    EXPECT_EQ(QivSdk_StartRecord(handle, QIVRECORDTYPE_AVI, (folder / "b.avi").c_str()), 14);
    EXPECT_EQ(QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kLong), 14);
    for (int n = 0; n < 30; ++n) {
        const auto header = Expect(NextVideo(), camera.RunForBytes(Format("clip.pictures[%d].data", n)));
        EXPECT_EQ(int{header.isKey}, n % 10 == 0);
        EXPECT_EQ(uint32_t{header.codec}, IsEncrypted() ? 25u : 14u);
    }
    SendVideo(camera.RunForBytes("clip.pictures[0].data"), ", size=(640, 360), time_ms=sent[-1].time_ms + 10");
    AwaitEvent(RECORD_RESOLUTION_CHANGE);

    EXPECT_EQ(QivSdk_StopRecord(handle), 0);
    EXPECT_EQ(QivSdk_StopRecord(handle), 1);
    EXPECT_EQ(PictureHashes(folder / "a.avi"), PictureHashes(folder / ("source." + codec)));
}

TEST_P(Media, AReaderBeginsAtAKeyFrameAndKeepsWhatDoesNotFit)
{
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    EXPECT_EQ(WaitingVideoBytes(), 0);
    SendVideo(RandomBytes(10), ", key=False");
    SendVideo(RandomBytes(100));
    SendVideo(RandomBytes(20), ", key=False");
    Sync();
    EXPECT_EQ(WaitingVideoBytes(159), 0);
    EXPECT_EQ(WaitingVideoBytes(160), 160);

    EXPECT_EQ(QivSdk_CloseVideo(handle, 0), 0);
    EXPECT_EQ(WaitingVideoBytes(), 0);
    camera.Await("not streaming");
}

TEST_P(Media, AfterLostPicturesVideoGoesOnAtAKeyFrame)
{
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    const auto expectTheKeyFrameNext = [&] {
        camera.Run("send_video(b'needs what was lost', key=False); send_video(b'key'); send_video(b'next', key=False)");
        Expect(NextVideo(), AsBytes("key"));
        Expect(NextVideo(), AsBytes("next"));
    };
    expectTheKeyFrameNext();
    camera.Run("send_video(bytes(0x180000))"); // half the ring
    expectTheKeyFrameNext();
    camera.Run("link('control').close()");
    camera.Await("len(payloads(1002)) == 2");
    expectTheKeyFrameNext();
}

TEST_P(Media, SinksTakeEachRecordAsItIsStored)
{
    QivSdk::CMsgQue<Bytes> taken;
    const auto keep = [&](const QIVDEC_DATA& header, ByteView data) {
        Bytes record = ToBytes(BytesOf(header));
        record.insert(record.end(), data.begin(), data.end());
        taken.PostMsg(std::move(record));
    };
    const auto next = [&] { return taken.WaitMsg({}, After(kPatience)).value(); };
    ASSERT_TRUE(QivSdk::SetLiveVideoSink(handle, keep));
    ASSERT_TRUE(QivSdk::SetLiveAudioSink(handle, keep));
    EXPECT_FALSE(QivSdk::SetLiveVideoSink(handle + 1, keep));
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    ASSERT_EQ(QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kLong), 0);

    // What the ring refuses, and what a gap leaves undecodable, no sink sees either.
    camera.Run("send_video(bytes(0x180000)); send_video(b'lost', key=False); send_video(b'key')");
    EXPECT_EQ(next(), NextVideo());
    camera.Run("send_audio(bytes(range(96)) * 10, time_ms=500)");
    EXPECT_EQ(next(), NextAudio());
    // Audio of a format that the application cannot play reaches no sink, as the getter passes it over.
    camera.Run("link('media').send(3002, wire.MEDIA_HEADER.pack(0, 0, 99, 0, 0, 0, 0, 2) + b'xx')");
    camera.Run("send_audio(bytes(960), time_ms=560)");
    EXPECT_EQ(next(), NextAudio());

    QivSdk::SetLiveVideoSink(handle, nullptr);
    QivSdk::SetLiveAudioSink(handle, nullptr);
    SendVideo(AsBytes("after"), ", key=False");
    Expect(NextVideo(), AsBytes("after"));
    EXPECT_EQ(taken.WaitMsg({}, After(0ms)), std::nullopt);
}

TEST_P(Media, NoiseBetweenFramesIsSkipped)
{
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    camera.Run("link('media').write(b'noise QIV QIVQIV')");
    camera.Run("link('media').send(4242, b'an unknown command')");
    camera.Run("link('media').send(3001, bytes(23))");
    camera.Run("link('media').send(3001, wire.MEDIA_HEADER.pack(0, 0, 14, 1, 25, 2, 2, 5) + b'four')");
    camera.Run("link('media').send(3001, wire.MEDIA_HEADER.pack(0, 0, 14, 1, 25, 2, 2, 4) + b'four and more')");
    Expect(NextVideo(), AsBytes("four"));

    camera.Run("link('media').write(wire.HEADER.pack(3001, b'QIVC', 2 * 1024 * 1024 + 65))");
    AwaitEvent(CONNECT_ERR_EVENT);
}

TEST_P(Media, AudioComesAsBlocksOfPcm)
{
    ASSERT_EQ(QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kLong), 0);
    const Bytes pcm = RandomBytes(3000);
    camera.Run("send_audio(" + PyBytes(ByteView(pcm).first(1918)) + ", time_ms=500)");
    auto header = Expect(NextAudio(), ByteView(pcm).first(1918));
    EXPECT_EQ((Numbers{int(header.kind), int(header.codec), header.isSplit, int(header.frameRate), int(header.height)}),
              (Numbers{1, 21, 0, 8000, 1}));

    camera.Run("send_audio(" + PyBytes(pcm) + ", time_ms=1000)");
    for (const size_t block : {0, 1, 2}) {
        header = Expect(NextAudio(), ByteView(pcm).subspan(960 * block, block == 2 ? 1080 : 960));
        EXPECT_EQ(uint64_t{header.pts}, 1000 + 60 * block);
        EXPECT_TRUE(header.isSplit);
    }

    // FFmpeg decodes the same G.726 block; each block starts afresh.
    const Bytes coded = RandomBytes(120);
    const std::string decoded = RunCommand({"ffmpeg", "-v", "error", "-f", "g726", "-code_size", "2", "-sample_rate",
                                            "8000", "-i", "-", "-f", "s16le", "-"},
                                           AsText(coded));
    camera.Run("audio_codec = 'g726'; send_audio(" + PyBytes(coded) + " * 2, time_ms=2000)");
    for (const uint64_t time : {2000, 2060}) {
        header = Expect(NextAudio(), AsBytes(decoded));
        EXPECT_EQ(uint32_t{header.codec}, 21u);
        EXPECT_EQ(uint64_t{header.pts}, time);
    }

    char* data = nullptr;
    int length = 0;
    int sampleBytes = 0;
    camera.Run("link('media').send(3002, wire.MEDIA_HEADER.pack(0, 0, 99, 0, 0, 0, 0, 2) + b'xx')");
    camera.Run("send_audio(bytes(120))");
    Sync();
    EXPECT_EQ(QivSdk_GetAudioData2(handle, &data, &length, &sampleBytes), 1) << "an unknown codec is dropped";
    EXPECT_EQ(QivSdk_GetAudioData2(handle, &data, &length, &sampleBytes), 0);
    EXPECT_EQ(sampleBytes, 960);
    EXPECT_EQ(QivSdk_GetAudioData(handle, &data, &length), 1);
}

// The receiving thread must not wait on the log, so it only counts: the line comes from whoever reports.
TEST(Rings, CountAudioKeptFromTheSinkAndLeaveItsLineToAnotherThread)
{
    const CTempDir folder;
    const std::string log = folder / "sdk.log";
    testing::internal::CaptureStdout();
    QivSdk_SetLogPath(log.c_str(), 1);
    QivSdk_SetLogLevel(4);

    int runs = 0;
    QivSdk::CMediaRings rings("TEST_VIDEO", "TEST_AUDIO", [&] { ++runs; });
    const Bytes data = RandomBytes(100);
    const auto put = [&](uint32_t codec) {
        rings.Put({QIVDEC_DATA{.kind = QIVMEDIA_AUDIO, .codec = codec, .length = 100}, data});
    };
    for (const uint32_t codec : std::initializer_list<uint32_t>{99, 99, QIVCODEC_PCM, 98, QIVCODEC_PCM, 98, 98})
        put(codec);
    const std::string beforeReport = std::filesystem::exists(log) ? std::string(AsText(ReadFile(log))) : "";
    rings.ReportDropped();
    rings.ReportDropped();

    QivSdk_SetLogLevel(0);
    QivSdk_SetLogPath("", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(Contains(beforeReport, "Dropped audio"));
    const std::string written(AsText(ReadFile(log)));
    EXPECT_TRUE(Contains(written, "Dropped audio of format 98 (5 records)")) << written;
    EXPECT_EQ(written.find("Dropped audio"), written.rfind("Dropped audio")) << "one line for all";
}

TEST_P(Media, TalkBlocksGoOnlyWhileTalkIsOpen)
{
    const std::string block(AsText(RandomBytes(960)));
    const auto send = [&] { return QivSdk_SendTalkData(handle, block.data(), 960); };
    camera.Run("fault(1006, result=2)");
    EXPECT_EQ(QivSdk_OpenTalk(handle, kLong), 3);
    EXPECT_EQ(send(), 0xfd00000);

    ASSERT_EQ(QivSdk_OpenTalk(handle, kLong), 0);
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(QivSdk_SendTalkData(handle, block.data(), 5), 0);
    EXPECT_EQ(QivSdk_SendTalkData(handle, nullptr, 960), 7);
    EXPECT_EQ(QivSdk_SendTalkData(handle, block.data(), -1), 7);
    EXPECT_EQ(QivSdk_CloseTalk(handle, kLong), 0);
    EXPECT_EQ(send(), 0xfd00000);
    EXPECT_EQ(camera.Run("talk"), block + "\n" + block.substr(0, 5));
}

TEST_P(Media, RefusalsAndSilence)
{
    for (const auto& [word, result] : {std::pair{1, 1}, {2, 3}, {3, 8}}) {
        camera.Run(Format("fault(1002, result=%d)", word));
        EXPECT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), result);
    }

    camera.Run("fault(1002, drop=True)");
    EXPECT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_SUB, kShort), QIVCMDRET_NOT_SENT);
    camera.Await("[p[132] for p in payloads(1003)] == [1]");

    // An answer completes only a request of its own kind.
    camera.Run("fault(1006, drop=True)");
    auto talk = Start([&] { return QivSdk_OpenTalk(handle, kLong); });
    camera.Await("payloads(1006)");
    EXPECT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    QivSdk_Logout(handle, 0);
    EXPECT_EQ(talk.get(), QIVCMDRET_CANCELLED);
    EXPECT_EQ(QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kLong), 10);
    EXPECT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kShort), 10);
}

TEST_P(Media, APlaybackSeeksPausesAndResumes)
{
    // Picture n is the byte 0x80 + n in a slice, and every tenth is a key frame.
    camera.Run(
        "clip = Clip(b''.join(bytes([0, 0, 1, 1 if n % 10 else 5, 128 + n]) for n in range(100)), 'h264', (2, 2), 10)");
    camera.Run("autoplay = True");
    const auto nextPicture = [&] { return NextVideo().back() - 0x80; };

    int seconds = 0;
    EXPECT_EQ(QivSdk_OpenPBVideo(handle, 1, std::string(256, 'x').c_str(), &seconds, kLong), 7);
    ASSERT_EQ(QivSdk_OpenPBVideo(handle, 1, "day/one.avi", &seconds, kLong), 0);
    EXPECT_EQ(seconds, 10);
    EXPECT_EQ(camera.Run("payloads(1010)[0][132:392] == b'\\1\\0\\0\\0' + b'day/one.avi'.ljust(256, bytes(1))"),
              "True");
    EXPECT_EQ(nextPicture(), 0);
    EXPECT_EQ(NextAudio().size(), 1020u);
    EXPECT_EQ(QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kLong), 1);
    EXPECT_EQ(QivSdk_OpenTalk(handle, kLong), 1);

    ASSERT_EQ(QivSdk_SeekPBVideo(handle, 5, kLong), 0);
    ASSERT_TRUE(WaitUntil([&] { return nextPicture() == 50; }));
    EXPECT_EQ(QivSdk_PausePBVideo(handle, 0), 0);
    Sync();
    int last = 50;
    while (WaitingVideoBytes() > 0)
        ++last;
    EXPECT_EQ(QivSdk_ResumePBVideo(handle, 0), 0);
    EXPECT_EQ(nextPicture(), last + 1);

    EXPECT_EQ(QivSdk_CloseVideo(handle, 0), 0);
    camera.Await("payloads(1014) and not streaming");
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    EXPECT_EQ(nextPicture(), 0);
}

TEST_P(Media, WaitsEndOnDataOnAStopAndOnRelease)
{
    using namespace QivSdk;
    ASSERT_EQ(QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kLong), 0);
    TakeEventIds(handle);
    const struct {
        bool (*wait)(QIVHANDLE, const std::stop_token&);
        const char* cause;
        std::function<void()> take;
    } waits[] = {
        {WaitForVideo, "send_video(b'key')", [&] { NextVideo(); }},
        {WaitForAudio, "send_audio(bytes(960))", [&] { NextAudio(); }},
        {WaitForEvent, "notify(102, b'1')", [&] { AwaitEvent(RECORD_EVENT_CHG); }},
    };
    std::vector<std::future<bool>> untilRelease;
    for (const auto& kind : waits) {
        std::stop_source stop;
        const auto wait = [&, token = stop.get_token()] { return kind.wait(handle, token); };
        auto waiting = Start(wait);
        EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout) << kind.cause;
        camera.Run(kind.cause);
        EXPECT_TRUE(waiting.get());
        kind.take();

        waiting = Start(wait);
        stop.request_stop();
        EXPECT_FALSE(waiting.get());
        untilRelease.push_back(Start([&] { return kind.wait(handle, {}); }));
    }
    QivSdk_Release(handle);
    for (auto& waiting : untilRelease)
        EXPECT_FALSE(waiting.get());
}

} // namespace
} // namespace Qiv::Test
