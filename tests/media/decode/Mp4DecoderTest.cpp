/*
 * Plays files through CMP4Decoder and compares pictures, sound, stamps and seeks with what FFmpeg
 * makes of the same file. The files come from CMP4Record by way of Record, or from FFmpeg itself.
 * The fixture's helpers read one track to its end, and since pictures and sound are read
 * independently, a test can play all of one before the other. SetPlayPosition moves both. The
 * header test goes past the decoder and reads through CMp4Reader.
 */
#include "media/Flashes.h"
#include "media/decode/CMP4Decoder.h"
#include "media/decode/Mp4Headers.h"
#include "media/mp4/CMP4Record.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Qiv::Test {
namespace {

class Mp4Decoder : public testing::Test {
protected:
    // 100 pictures with a key frame at every 25th, and four seconds of tone.
    void Record()
    {
        // A key frame at every 25th picture makes numbers 1, 26, 51 and 76 the places where a seek
        // can land.
        const Clip clip = MakeClip({.width = 160, .height = 120, .frames = 100, .keyInterval = 25, .slices = 4});
        // The record is never closed by a call. It goes out of scope at the end of Record, and the
        // tests then open a complete file.
        CMP4Record record;
        ASSERT_EQ(record.OpenFile(m_path.c_str()), 0);
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            record.WriteVideo(AsRecord(clip.Record(i, 7000)));
            // 320 samples are 40 ms at 8 kHz, the length of a picture. A 500 Hz wave takes 16
            // samples, so each piece holds 20 whole waves and the pieces join without a click.
            record.WriteAudio(AsRecord(AudioRecord(MakeTone(320, 500), 0)));
        }
    }

    // The pictures from here to the end, one behind the other.
    std::string PlayVideo()
    {
        std::string pixels;
        unsigned char* block = nullptr;
        // A negative size ends the track. 0 means that this read gave no picture and the loop goes
        // on, while a positive size counts the pixels behind the 60-byte header.
        for (int size; (size = m_decoder.ReadH264VideoData(&block, QIVDECFMT_YUV420)) >= 0;) {
            if (size > 0)
                pixels += AsText(MediaRecord::Parse(AsBytes(block, 60 + size)).value().data);
        }
        return pixels;
    }

    std::vector<int16_t> PlayAudio()
    {
        std::vector<int16_t> sound;
        Bytes block(60 + 2048);
        for (int size; (size = m_decoder.ReadAudioData(block.data())) >= 0;) {
            // The vector grows first, and the bytes then go into its new tail: 2048 bytes add 1024
            // samples and are copied to 2048 bytes before the end.
            sound.resize(sound.size() + size / 2);
            std::copy_n(&block[60], size, reinterpret_cast<uint8_t*>(sound.data() + sound.size()) - size);
        }
        return sound;
    }

    QIVDEC_DATA NextRaw()
    {
        // A refusal is negative and would be a huge length as an unsigned number. It becomes an
        // empty view instead, and value() then has to find a record in nothing.
        const int size = m_decoder.GetRawVideoFrame(m_raw.data(), m_raw.size());
        return MediaRecord::Parse(ByteView(m_raw).first(std::max(size, 0))).value().header;
    }

    // How long after each flash its beep is heard, as this decoder plays the file.
    std::vector<double> PlayedBeepsAfterFlashes(int sampleRate)
    {
        std::vector<std::pair<double, bool>> whiteAt;
        unsigned char* block = nullptr;
        for (int size; (size = m_decoder.ReadH264VideoData(&block, QIVDECFMT_YUV420)) >= 0;) {
            if (size > 0) {
                const MediaRecord picture = MediaRecord::Parse(AsBytes(block, 60 + size)).value();
                whiteAt.emplace_back(picture.header.pts, IsWhite(picture));
            }
        }
        CBeepListener listener(sampleRate);
        // By now all the pictures have been read. Only the stamps in the records tie the beeps to
        // the flashes, not the order of reading.
        for (int size; (size = m_decoder.ReadAudioData(m_raw.data())) >= 0;) {
            if (size > 0)
                listener.Hear(MediaRecord::Parse(ByteView(m_raw).first(60 + size)).value());
        }
        return BeepsAfterFlashes(Flashes(whiteAt), listener.Beeps());
    }

    // With passthrough FFmpeg neither repeats nor drops pictures to keep a steady rate, so its
    // output matches the file picture by picture.
    std::string PicturesByFfmpeg() const { return Ffmpeg("-i " + m_path + " -fps_mode passthrough -f rawvideo", "-"); }

    const CTempDir m_folder;
    const std::string m_path = m_folder / "file.mp4";
    // Shared by raw pictures and sound, each read overwriting the last. HeaderOf(m_raw) therefore
    // describes the latest record.
    Bytes m_raw = Bytes(1 << 20);
    QivSdk::Model::CMP4Decoder m_decoder;
};

TEST_F(Mp4Decoder, PlaysAndSeeksInARecording)
{
    Record();
    ASSERT_TRUE(m_decoder.CreateMP4File(m_path.c_str()));
    tagPlaybackInfo info{};
    m_decoder.GetPlayInfo(&info);
    // Video is counted in milliseconds and sound in samples. 32000 samples fill 31.25 AAC frames
    // of 1024, so 32 frames and 32768 samples are expected.
    EXPECT_EQ(std::tie(info.videoDuration, info.videoSampleCount, info.audioDuration, info.audioSampleCount),
              std::tuple(4000U, 100U, 32000U + 768, 32U));

    const std::string pictures = PicturesByFfmpeg();
    EXPECT_TRUE(PlayVideo() == pictures);
    EXPECT_EQ(m_decoder.GetRawVideoFrame(m_raw.data(), m_raw.size()), -1);
    EXPECT_GT(m_decoder.CapturePictureSaveByName((m_folder / "last.jpg").c_str()), 0);
    const std::vector<int16_t> sound = PlayAudio();
    EXPECT_EQ(sound.size(), 32 * 1024U);
    EXPECT_NEAR(PeakHertz(sound, 8000), 500, 5);

    ASSERT_EQ(m_decoder.SetPlayPosition(0.5), 1);
    // Half of 100 is picture 50, counted from 1, and the key frame before it is 26, so a quarter
    // of the pictures is skipped. The sound starts at its own half, 16 of 32 frames.
    EXPECT_TRUE(PlayVideo() == pictures.substr(pictures.size() / 4));
    EXPECT_EQ(PlayAudio().size(), 16 * 1024U);

    // 0.515 reaches picture 51, itself a key frame. 1.0 reaches picture 100 and falls back to 76,
    // whose stamp is 75 * 40 = 3000.
    for (const auto& [position, sample] : {std::pair{0.0, 1U}, {0.1, 1U}, {0.515, 51U}, {1.0, 76U}}) {
        ASSERT_EQ(m_decoder.SetPlayPosition(position), 1);
        const QIVDEC_DATA frame = NextRaw();
        EXPECT_EQ(Format("%u %d %u %ux%u %d", frame.index, int(frame.pts), frame.codec, frame.width, frame.height,
                         frame.isKey),
                  Format("%u %u 14 160x120 1", sample, (sample - 1) * 40));
        // A raw key frame begins with a start code and the SPS (0x67), so a decoder can begin with
        // it.
        EXPECT_EQ(ToBytes(ByteView(m_raw).subspan(60, 5)), (Bytes{0, 0, 0, 1, 0x67}));
    }
    for (const double position : {1.5, -0.1, std::nan("")})
        EXPECT_EQ(m_decoder.SetPlayPosition(position), 0);
    // 61 bytes hold the header and a single byte of data. The call fails but uses up picture 77,
    // so the next read gives 78. The refused positions before it have moved nothing.
    EXPECT_EQ(m_decoder.GetRawVideoFrame(m_raw.data(), 61), -2);
    EXPECT_TRUE(NextRaw().index == 78 && !HeaderOf(m_raw).isKey);

    m_decoder.CloseMP4File();
    m_decoder.GetPlayInfo(&info);
    EXPECT_EQ(info.videoDuration + info.videoSampleCount + info.audioDuration + info.audioSampleCount, 0U);
    // Without an open file this gives 0, not the negative end mark, so a loop like PlayAudio's
    // needs an open file to come to its end.
    EXPECT_EQ(m_decoder.ReadAudioData(m_raw.data()), 0);
    EXPECT_EQ(m_decoder.CapturePicture(m_raw.data(), m_raw.size(), 0, 0), -1);
}

TEST_F(Mp4Decoder, PlaysAndSeeksInFfmpegsFileWithBPicturesAndStereo)
{
    // The tone is in the right channel alone.
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:duration=2 -f lavfi -i aevalsrc=0|sin(880*PI*t)/2:s=44100:d=2 "
           "-g 25 -sc_threshold 0 -bf 2 -pix_fmt yuv420p",
           m_path);
    ASSERT_TRUE(m_decoder.CreateMP4File(m_path.c_str()));
    const std::string pictures = PicturesByFfmpeg();
    EXPECT_TRUE(PlayVideo() == pictures);
    const std::vector<int16_t> sound = PlayAudio();
    // Two seconds at 44100 Hz give about 88200 samples, so stereo comes out as one channel. The
    // 440 Hz of the right channel must still be heard in it.
    EXPECT_NEAR(sound.size(), 2 * 44100, 2048);
    EXPECT_NEAR(PeakHertz(sound, 44100), 440, 5);

    ASSERT_EQ(m_decoder.SetPlayPosition(0.75), 1);
    // Of 50 pictures, 0.75 reaches number 37, and the key frame before it is 26, so the second
    // half is played.
    EXPECT_TRUE(PlayVideo() == pictures.substr(pictures.size() / 2));
}

TEST_F(Mp4Decoder, ShowsEachTrackWhereTheFileSaysIt)
{
    // FFmpeg's files say it with edit lists: an empty edit for the track that starts later, the AAC coder's run-up
    // left out of play, and B pictures' rendering offsets taken back. White pictures and beeps come at uneven times.
    const std::string pictures = "color=c=black:size=64x48:rate=25:duration=5,drawbox=c=white:t=fill:enable="
                                 "between(t\\,1.5\\,1.55)+between(t\\,2.3\\,2.35)+between(t\\,3.7\\,3.75)";
    // The text ends in s= because the sample rate is put behind it below. The commas inside
    // between() are escaped, since a bare one would end the filter.
    const std::string beeps = "aevalsrc=0.8*sin(2*PI*1000*t)*(between(t\\,1.5\\,1.6)+between(t\\,2.3\\,2.4)+"
                              "between(t\\,3.7\\,3.8)):d=5:s=";
    const struct {
        const char* picturesLater;
        const char* soundLater;
        int sampleRate;
    } cases[] = {{"0", "0", 8000}, {"0", "0.5", 16000}, {"0.7", "0", 44100}};
    for (const auto& [picturesLater, soundLater, sampleRate] : cases) {
        SCOPED_TRACE(Format("pictures %s s, sound %s s later, %d Hz", picturesLater, soundLater, sampleRate));
        Ffmpeg(Format("-itsoffset %s -f lavfi -i %s -itsoffset %s -f lavfi -i %s%d -c:v libx264 -bf 2 -c:a aac",
                      picturesLater, pictures.c_str(), soundLater, beeps.c_str(), sampleRate),
               m_path);
        const std::vector<double> byFfmpeg = BeepsAfterFlashes(m_path);
        // Each round opens its file over the one before, with no close between them.
        ASSERT_TRUE(m_decoder.CreateMP4File(m_path.c_str()));
        const std::vector<double> played = PlayedBeepsAfterFlashes(sampleRate);
        ASSERT_EQ(byFfmpeg.size(), 3U);
        ASSERT_EQ(played.size(), byFfmpeg.size());
        for (size_t i = 0; i < played.size(); ++i)
            EXPECT_NEAR(played[i], byFfmpeg[i], 2) << "beep " << i;
    }
}

TEST_F(Mp4Decoder, TheHeadersOfAFileAreRead)
{
    const auto describe = [&] {
        const auto file = Media::CMp4Reader::Open(m_path.c_str());
        Bytes header;
        // The first value is the result for the sound header. Profile, width and height follow,
        // and then the header's own bytes, if there are any.
        std::vector<int> values{QivSdk::Model::GetAudioStreamHeader(*file, header), 0, 0, 0};
        QivSdk::Model::GetVideoProfileAndSize(*file, values[1], values[2], values[3]);
        values.insert(values.end(), header.begin(), header.end());
        return values;
    };
    Record();
    EXPECT_EQ(describe(), (std::vector{0, 127, 160, 120, 0x15, 0x88})) << "AAC-LC, 8 kHz, mono";

    // One AMR frame behind a picture track. FFmpeg declares every mode, 0x81FF.
    WriteFile(m_folder / "sound.amr", AsBytes("#!AMR\n\x3C" + std::string(31, 'x')));
    Ffmpeg("-f lavfi -i color=s=32x16:d=0.1 -i " + m_folder / "sound.amr" +
               " -c:v libx264 -c:a copy -skip_iods 0 -iods_video_profile 3 -f 3gp",
           m_path);
    // The 3 is the profile given to FFmpeg on the command line, and the AMR mode set 0x81FF comes
    // out low byte first.
    EXPECT_EQ(describe(), (std::vector{0, 3, 32, 16, 0xFF, 0x81}));

    Ffmpeg("-f lavfi -i sine=r=8000:d=0.1 -c:a pcm_mulaw -f mov", m_path);
    EXPECT_EQ(describe(), (std::vector{-1, 0, 0, 0}));
}

TEST_F(Mp4Decoder, GivesNothingForWhatItCannotPlay)
{
    Ffmpeg("-f lavfi -i sine=r=8000:d=1 -c:a pcm_mulaw -f mov", m_path);
    ASSERT_TRUE(m_decoder.CreateMP4File(m_path.c_str()));
    // The file opens although its mu-law sound cannot be played: sound reads give 0, and picture
    // reads give -1 as there is no such track.
    EXPECT_EQ(m_decoder.ReadAudioData(m_raw.data()), 0);
    EXPECT_EQ(m_decoder.GetRawVideoFrame(m_raw.data(), m_raw.size()), -1);

    // A name is never a URL, and the content never a playlist.
    WriteFile(m_folder / "list.m3u8",
              AsBytes("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile.mp4\n#EXT-X-ENDLIST\n"));
    for (const std::string& path : {"concat:" + m_path, "file:" + m_path, m_folder / "list.m3u8", m_folder / ""})
        EXPECT_FALSE(m_decoder.CreateMP4File(path.c_str())) << path;
    EXPECT_FALSE(m_decoder.CreateMP4File(nullptr));

    // The first picture claims more bytes than the file has.
    Record();
    Bytes file = ReadFile(m_path);
    // Behind the type come version and flags, the common size and the count, four bytes each, so
    // the first picture's size starts at 16. Its top byte becomes 0x3F, which claims about a
    // gigabyte.
    file[AsText(file).find("stsz") + 16] = 0x3F;
    WriteFile(m_path, file);
    ASSERT_TRUE(m_decoder.CreateMP4File(m_path.c_str()));
    // The damaged picture gives 0 and not the end mark, and a seek beyond it finds picture 26
    // intact.
    EXPECT_EQ(m_decoder.GetRawVideoFrame(m_raw.data(), m_raw.size()), 0);
    EXPECT_EQ(m_decoder.SetPlayPosition(0.5), 1);
    EXPECT_TRUE(NextRaw().index == 26);
}

} // namespace
} // namespace Qiv::Test
