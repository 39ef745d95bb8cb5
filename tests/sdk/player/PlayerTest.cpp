/*
 * Checks the path of pictures and sound through the SDK: from a scripted camera to decoded
 * records, into an MP4 recording and back out through the player, and through the stand-alone
 * decoder, the picture scaler and the TS converter. Pictures are compared by the MD5 of their
 * pixels, so a wrong, missing or reordered one shows. The last test measures how far each beep
 * lies from its flash, first in the TS, then in the converted MP4 as FFmpeg and as the player
 * deliver it.
 */
#include "qiv/player.h"
#include "media/Flashes.h"
#include "support/Files.h"
#include "support/SdkSession.h"

#include <random>

namespace Qiv::Test {
namespace {

// A picture record in short: its size, format, time and the MD5 of its pixels.
std::string Describe(const char* record, int length)
{
    // A 60-byte header precedes the pixels. The text reads like "160x120 11 40 " and 32 hex
    // digits; substr cuts off the file name that md5sum prints after the digest.
    const MediaRecord picture = MediaRecord::Parse(AsBytes(record, length)).value();
    EXPECT_EQ(picture.data.size() + 60, static_cast<size_t>(length));
    return Format("%ux%u %u %d ", picture.header.width, picture.header.height, picture.header.codec,
                  int(picture.header.pts)) +
           RunCommand({"md5sum"}, AsText(picture.data)).substr(0, 32);
}

std::string JpegSize(ByteView jpeg)
{
    const CTempDir folder;
    WriteFile(folder / "picture.jpg", jpeg);
    return Probe(folder / "picture.jpg", "v", "stream=width,height");
}

TEST(CameraPictures, FollowTheCodecAndKeepTheirOwnTimes)
{
    CSdkSession session;
    session.camera.Run("autoplay = False");
    ASSERT_EQ(session.Login(), 0);
    ASSERT_EQ(QivSdk_OpenVideo(session.handle, QIVSTREAM_MAIN, kLong), 0);
    char* record = nullptr;
    int length = 0;
    // Before a frame has come the call fails. 14 is refused as an argument here, though
    // ScalePicture takes it as a conversion.
    EXPECT_EQ(QivSdk_GetVideoData(session.handle, &record, &length, QIVDECFMT_YUV420), QIVCMDRET_FAILED);
    EXPECT_EQ(QivSdk_GetVideoData(session.handle, &record, &length, 14), QIVCMDRET_ARGS_ERROR);

    // The codec changes in the middle of one open stream, so the decoder has to follow it without
    // a new OpenVideo, and the times start at 0 again.
    for (const uint32_t codec : {QIVCODEC_H264, QIVCODEC_H265}) {
        const Clip clip = MakeClip({.codec = codec, .width = 160, .height = 120, .frames = 8});
        session.camera.Run(Format("clip = Clip(b'', '%s', (160, 120))", codec == QIVCODEC_H264 ? "h264" : "h265"));
        for (size_t i = 0; i < clip.frames.size(); ++i)
            session.camera.Run(
                Format("send_video(%s, key=%d, time_ms=%zu)", PyBytes(clip.frames[i].data).c_str(), i == 0, i * 40));
        // After the change the decoder has four threads, and holds three pictures back.
        for (size_t i = 0; i < (codec == QIVCODEC_H264 ? 8 : 5); ++i) {
            // Frame i was sent with the time i * 40, so the fourth picture must say 120 and have
            // the fourth hash. A time taken from the newest frame sent would show here, as the
            // decoder may hold pictures back.
            ASSERT_TRUE(WaitUntil(
                [&] { return QivSdk_GetVideoData(session.handle, &record, &length, QIVDECFMT_YUV420) == 0; }));
            EXPECT_EQ(Describe(record, length), Format("160x120 11 %zu ", i * 40) + clip.hashes[i]);
        }
    }
}

TEST(Player, PlaysWhatTheCameraRecorded)
{
    const CTempDir folder;
    const std::string path = folder / "record.mp4";
    CSdkSession session;
    session.camera.Run("clip = Clip.generate('h264', fps=100, frames=30, gop=10)");
    WriteFile(folder / "source.h264", session.camera.RunForBytes("clip.stream"));
    ASSERT_EQ(session.Login(), 0);
    ASSERT_EQ(QivSdk_OpenAudio(session.handle, QIVSTREAM_MAIN, kLong), 0);
    // The recording starts before the video is opened, so that the file begins with the stream's
    // first picture and can be compared from hash 0 on.
    ASSERT_EQ(QivSdk_StartRecord(session.handle, QIVRECORDTYPE_MP4, path.c_str()), 0);
    ASSERT_EQ(QivSdk_OpenVideo(session.handle, QIVSTREAM_MAIN, kLong), 0);
    for (int i = 0; i < 30; ++i)
        session.NextVideo();
    session.NextAudio();
    ASSERT_EQ(QivSdk_StopRecord(session.handle), 0);
    const std::vector<std::string> hashes = PictureHashes(folder / "source.h264");
    // The recording may hold more than the 30 pictures waited for, so the first 30 are compared
    // and the sample count below is a lower bound.
    EXPECT_EQ(PictureHashes(path, {"-frames:v", "30"}), hashes);

    QivPlayer* player = QivPlayer_Create();
    // A raw H.264 stream is refused, and the same player can still open the MP4 afterwards.
    EXPECT_EQ(QivPlayer_OpenFile(player, (folder / "source.h264").c_str()), QIVCMDRET_FAILED);
    ASSERT_EQ(QivPlayer_OpenFile(player, path.c_str()), 0);
    tagPlaybackInfo info{};
    EXPECT_EQ(QivPlayer_GetPlayInfo(player, &info), 0);
    EXPECT_GE(info.videoSampleCount, 30U);

    std::string buffer(1 << 20, 0);
    EXPECT_GT(QivPlayer_GetRawVideoData(player, buffer.data(), buffer.size()), 60);
    // A sound record takes 2108 bytes: one byte less is refused, and the call can be repeated with
    // enough room.
    EXPECT_EQ(QivPlayer_GetAudioData(player, buffer.data(), 2107), QIVPLAYER_BUFFER_TOO_SMALL);
    EXPECT_EQ(QivPlayer_GetAudioData(player, buffer.data(), 2108), 2108);
    EXPECT_EQ(QivPlayer_SetPlayPosition(player, 2), QIVCMDRET_FAILED);
    // A picture has already been read above, so getting hash 0 below shows that the player went
    // back to the start.
    EXPECT_EQ(QivPlayer_SetPlayPosition(player, 0), 0);
    char* record = nullptr;
    int length = QivPlayer_GetVideoData(player, &record, QIVDECFMT_YUV420);
    EXPECT_TRUE(Describe(record, length).ends_with(hashes[0]));

    // Carries the room in the buffer into the call and the size of the JPEG out of it.
    length = buffer.size();
    ASSERT_EQ(QivPlayer_CapturePicture(player, buffer.data(), &length, 64, 48), 0);
    EXPECT_EQ(JpegSize(AsBytes(buffer.data(), length)), "64,48");
    EXPECT_EQ(QivPlayer_CapturePictureSaveByName(player, (folder / "picture.jpg").c_str()), 0);
    EXPECT_EQ(QivPlayer_CloseFile(player), 0);
    EXPECT_EQ(QivPlayer_CapturePictureSaveByName(player, (folder / "picture.jpg").c_str()), QIVCMDRET_FAILED);
    QivPlayer_Release(player);
    EXPECT_EQ(QivPlayer_GetVideoData(nullptr, &record, QIVDECFMT_YUV420), QIVPLAYER_ERROR);
}

TEST(StandAloneDecoder, DecodesAndCaptures)
{
    const Clip clip = MakeClip({.frames = 1});
    const std::string_view frame = AsText(clip.frames[0].data);
    EXPECT_EQ(QIV_CreateDecoder(3), nullptr);
    QivDecoder* decoder = QIV_CreateDecoder(QIVIPC_H264);
    std::string jpeg(100000, 0);
    int size = 10;
    // Nothing has been decoded yet, and that is the failure reported, though 10 bytes would not do
    // either. After the decode the same call complains about the buffer.
    EXPECT_EQ(QIV_CapturePicture(decoder, jpeg.data(), &size, 0, 0), QIVCMDRET_FAILED);

    char* record = nullptr;
    int length = 0;
    ASSERT_EQ(QIV_Decode(decoder, frame.data(), frame.size(), &record, &length, QIVDECFMT_YUV420), 0);
    EXPECT_EQ(Describe(record, length), "320x240 11 0 " + clip.hashes[0]);
    EXPECT_EQ(QIV_CapturePicture(decoder, jpeg.data(), &size, 0, 0), QIVCMDRET_BUFFER_TOO_SMALL);
    size = jpeg.size();
    ASSERT_EQ(QIV_CapturePicture(decoder, jpeg.data(), &size, 0, 0), 0);
    QIV_ReleaseDecoder(decoder);

    decoder = QIV_CreateDecoder(QIVIPC_MJ);
    EXPECT_EQ(QIV_Decode(decoder, "no picture", 10, &record, &length, QIVDECFMT_RGB24), QIVCMDRET_FAILED);
    // The decoder still works after the useless input. The JPEG was captured with 0 by 0, which
    // keeps the picture's own size: 60 + 320 * 240 * 3 = 230460 bytes.
    EXPECT_EQ(QIV_Decode(decoder, jpeg.data(), size, &record, &length, QIVDECFMT_RGB24), 0);
    EXPECT_EQ(length, 60 + 320 * 240 * 3);
    QIV_ReleaseDecoder(decoder);
}

TEST(PictureScaler, GivesJpegOrItsBase64)
{
    // The H.264 frame is of a stream with B pictures, whose decoder holds the first picture back.
    const struct {
        std::string picture;
        QIVDECFMT toJpeg;
        QIVDECFMT toText;
    } cases[] = {{Ffmpeg("-f lavfi -i testsrc2 -frames:v 1 -f mjpeg", "-"), 15, 16},
                 {Ffmpeg("-f lavfi -i testsrc2 -frames:v 1 -bf 2 -f h264", "-"), 14, 17}};
    for (const auto& c : cases) {
        // room is a copy for each call: it goes in as the size of the buffer and comes back as the
        // length of the result, or the failure's number is put into the text.
        const auto scale = [&](QIVDECFMT conversion, int room) {
            std::string buffer(room, 'x');
            const int result =
                ScalePicture(c.picture.data(), c.picture.size(), conversion, buffer.data(), &room, 80, 60);
            return result == 0 ? buffer.substr(0, room) : "failed: " + std::to_string(result);
        };
        const std::string jpeg = scale(c.toJpeg, 100000);
        EXPECT_EQ(JpegSize(AsBytes(jpeg)), "80,60");
        const std::string text = RunCommand({"base64", "-w0"}, jpeg);
        // The text needs one byte of room beyond its own length, which the returned length leaves
        // out. With exactly its length the call fails with 6.
        EXPECT_EQ(scale(c.toText, text.size() + 1), text);
        EXPECT_EQ(scale(c.toText, text.size()), "failed: 6");
        EXPECT_EQ(scale(QIVDECFMT_YUV420, 100000), "failed: 7");
    }
}

TEST(TsToMp4, KeepsTheSoundOnlyWhenAsked)
{
    const CTempDir folder;
    const std::string ts = folder / "clip.ts";
    Ffmpeg("-f lavfi -i testsrc2=d=0.2 -f lavfi -i sine=d=0.2 -c:v libx264 -c:a aac", ts);
    for (const int hasAudio : {1, 0}) {
        // The source's length counts, not its terminator, so the words behind it must be ignored.
        // Without a target the MP4 lands beside the source. The run without sound comes second and
        // has to replace the first file, or "aac" would still be found.
        ASSERT_EQ(QivSdk_TS2MP4((ts + "beyond the length").c_str(), ts.size(), nullptr, 0, hasAudio), 1);
        EXPECT_EQ(Probe(folder / "clip.mp4", "a", "stream=codec_name"), hasAudio ? "aac" : "");
    }
}

// When each flash and each beep comes as the player hands them out, each by its record's time.
struct PlayedFile {
    std::vector<double> flashes;
    std::vector<double> beeps;
};

PlayedFile PlayThrough(const std::string& path, int sampleRate)
{
    // Bounds both loops, so that a player that never reports the end fails the test and does not
    // hang it.
    constexpr int kLongestFile = 100000; // records of either kind
    QivPlayer* player = QivPlayer_Create();
    EXPECT_EQ(QivPlayer_OpenFile(player, path.c_str()), 0);
    std::vector<std::pair<double, bool>> whiteAt;
    char* record = nullptr;
    for (int i = 0, length;
         i < kLongestFile && (length = QivPlayer_GetVideoData(player, &record, QIVDECFMT_YUV420)) != QIVPLAYER_END;
         ++i) {
        // A call may yield no record without being at the end; it is skipped but still counts
        // towards the bound.
        if (length > 0) {
            const MediaRecord picture = MediaRecord::Parse(AsBytes(record, length)).value();
            whiteAt.emplace_back(picture.header.pts, IsWhite(picture));
        }
    }
    // The sound is read after the pictures have run out, so the player has to keep a separate
    // place for each.
    CBeepListener listener(sampleRate);
    std::string buffer(QIVPLAYER_AUDIO_RECORD_SIZE, 0);
    for (int i = 0, length;
         i < kLongestFile && (length = QivPlayer_GetAudioData(player, buffer.data(), buffer.size())) != QIVPLAYER_END;
         ++i) {
        if (length > 0)
            listener.Hear(MediaRecord::Parse(AsBytes(buffer.data(), length)).value());
    }
    QivPlayer_Release(player);
    return {Flashes(whiteAt), listener.Beeps()};
}

TEST(TsToMp4, PlaysEachBeepWithItsPictureInEveryReader)
{
    // Five white pictures and beeps of 100 ms at uneven times, so that a beep can only be taken for its own. The TS
    // has the sound `offset` seconds after its pictures: with them, late, early, and drawn at random, at the rates,
    // picture rates and channels that cameras and phones make. FFmpeg plays each TS in step, as the stream says.
    const double events[] = {1.5, 2.3, 3.2, 3.9, 4.7};
    std::string pictures = "0";
    std::string beeps = "0";
    // Builds sums such as "0+between(t\,1.50\,1.55)", which are nonzero during an event. The
    // backslashes keep FFmpeg from taking the commas as the end of a filter. A flash of 50 ms is
    // longer than the 40 ms between pictures at 25 a second, so at least one picture falls into
    // it.
    for (const double at : events) {
        pictures += Format("+between(t\\,%.2f\\,%.2f)", at, at + 0.05);
        beeps += Format("+between(t\\,%.2f\\,%.2f)", at, at + 0.1);
    }
    struct Case {
        double offset;
        int sampleRate;
        int frameRate;
        int channels;
        // The converter places the sound to the ms: to the sample where the streams are whole ms apart, and else
        // within a ms and the judge's 1/8 ms.
        double ffmpegTolerance = 1.125;
    };
    std::vector<Case> cases = {{0, 8000, 25, 1, 0.125}, {0.5, 8000, 25, 1, 0.125}, {-1, 8000, 25, 1, 0.125}};
    // The same draws each run; a new seed here tries others.
    constexpr unsigned seed = 4242;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    // The braces evaluate their values from left to right, so the draws come in a fixed order. The
    // offsets run from -1.20 to 1.20 s.
    for (int i = 0; i < 4; ++i) {
        const int rates[] = {8000, 16000, 44100, 48000};
        cases.push_back({std::uniform_int_distribution(-120, 120)(random) / 100.0, rates[random() % 4],
                         random() % 2 ? 25 : 30, static_cast<int>(random() % 2) + 1});
    }

    const CTempDir folder;
    const std::string ts = folder / "clip.ts";
    const std::string mp4 = folder / "clip.mp4";
    // An offset of -1 delays the pictures by 1 s and leaves the sound at 0; one of 0.5 delays just
    // the sound.
    for (const auto& [offset, sampleRate, frameRate, channels, ffmpegTolerance] : cases) {
        SCOPED_TRACE(Format("seed %u: sound %.2f s after its pictures, %d Hz, %d channels, %d pictures a second", seed,
                            offset, sampleRate, channels, frameRate));
        // The stream that starts later is moved, so that no stamp is below 0.
        Ffmpeg(Format("-itsoffset %.2f -f lavfi -i color=c=black:size=64x48:rate=%d:duration=6,drawbox=c=white:t=fill:"
                      "enable=%s -itsoffset %.2f -f lavfi -i aevalsrc=0.8*sin(2*PI*1000*t)*(%s):s=%d:d=6 -ac %d "
                      "-c:v libx264 -bf 2 -g 25 -c:a aac",
                      std::max(-offset, 0.0), frameRate, pictures.c_str(), std::max(offset, 0.0), beeps.c_str(),
                      sampleRate, channels),
               ts);
        const std::vector<double> inStream = BeepsAfterFlashes(ts);
        ASSERT_EQ(inStream.size(), std::size(events));
        // A flash can begin only with a picture. At 25 a second the event at 1.5 s is first seen
        // at 1.52 s, so a sound offset of 500 ms measures as 480. The measured values are
        // therefore the reference for the MP4, not the nominal offset.
        for (const double after : inStream)
            ASSERT_NEAR(after, offset * 1000, 1000.0 / frameRate + 1) << "as FFmpeg plays the stream";

        ASSERT_EQ(QivSdk_TS2MP4(ts.c_str(), ts.size(), mp4.c_str(), mp4.size(), 1), 1);
        const std::vector<double> byFfmpeg = BeepsAfterFlashes(mp4);
        const PlayedFile played = PlayThrough(mp4, sampleRate);
        const std::vector<double> byPlayer = BeepsAfterFlashes(played.flashes, played.beeps);
        // The loop below pairs the beeps by index, so both readers must have found as many as the
        // stream has.
        ASSERT_EQ(byFfmpeg.size(), inStream.size());
        ASSERT_EQ(byPlayer.size(), inStream.size());
        double farthest[2] = {};
        for (size_t i = 0; i < inStream.size(); ++i) {
            farthest[0] = std::max(farthest[0], std::abs(byFfmpeg[i] - inStream[i]));
            farthest[1] = std::max(farthest[1], std::abs(byPlayer[i] - inStream[i]));
            EXPECT_NEAR(byFfmpeg[i], inStream[i], ffmpegTolerance) << "beep " << i << " as FFmpeg plays the MP4";
            EXPECT_NEAR(byPlayer[i], inStream[i], 25) << "beep " << i << " through the player";
        }
        std::printf("sound %+.2f s, %d Hz: farthest beep %.3f ms by FFmpeg, %.3f ms through the player\n", offset,
                    sampleRate, farthest[0], farthest[1]);
    }
}

} // namespace
} // namespace Qiv::Test
