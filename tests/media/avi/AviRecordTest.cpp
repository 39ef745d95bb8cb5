#include "AviTesting.h"
#include "base/CByteWriter.h"
#include "media/avi/CAVIRecord.h"
#include "support/CChildProcess.h"
#include "support/CFileSizeLimit.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <numeric>
#include <random>
#include <variant>

namespace Qiv::Test {
namespace {

// Lays texts and 32-bit numbers end to end.
Bytes Layout(std::initializer_list<std::variant<std::string_view, int64_t>> fields)
{
    CByteWriter bytes;
    for (const auto& field : fields) {
        if (const auto* text = std::get_if<std::string_view>(&field))
            bytes.Append(AsBytes(*text));
        else
            bytes.U32Le(static_cast<uint32_t>(std::get<int64_t>(field)));
    }
    return bytes.Take();
}

class AviRecord : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_record.OpenFile(m_path.c_str()), 0); }

    const QIVDEC_DATA* Record(QIVDEC_DATA header, std::string_view data)
    {
        header.length = data.size();
        m_bytes = CByteWriter().Append(BytesOf(header)).Append(AsBytes(data)).Take();
        return reinterpret_cast<const QIVDEC_DATA*>(m_bytes.data());
    }

    int Video(uint64_t pts, std::string_view data, bool key = false, uint32_t height = 480)
    {
        return m_record.WriteVideo(
            Record({.codec = QIVCODEC_H265, .isKey = key, .width = 640, .height = height, .pts = pts}, data));
    }

    int Audio(std::string_view data, uint64_t pts = 0)
    {
        return m_record.WriteAudio(Record({.kind = QIVMEDIA_AUDIO, .pts = pts}, data));
    }

    AviChunks Close()
    {
        EXPECT_EQ(m_record.CloseFile(), 0);
        return ReadChunks(m_path);
    }

    const CTempDir m_folder;
    const std::string m_path = m_folder / "file.avi";
    Bytes m_bytes;
    CAVIRecord m_record;
};

TEST_F(AviRecord, LaysTheFileOutToTheByte)
{
    using namespace std::string_view_literals;
    ASSERT_EQ(Video(0, "frame", true), 0);
    ASSERT_EQ(Audio("pcm!"), 0);
    Close();

    const auto zero = "\0\0\0\0"sv;
    // clang-format off
    EXPECT_EQ(ReadFile(m_path), Layout({
        "RIFF", 406, "AVI ", "LIST", 316, "hdrl",
        "avih", 56, 33333, 524288, zero, 0x10030, 1, zero, 2, 921600, 640, 480, zero, zero, zero, zero,
        "LIST", 116, "strl",
        "strh", 56, "vids", "H265", zero, zero, zero, 1, 30, zero, 1, 921600, -1, zero, zero, 640 | 480 << 16,
        "strf", 40, 40, 640, 480, 1 | 24 << 16, "H265", zero, zero, zero, zero, zero,
        "LIST", 116, "strl",
        "strh", 56, "auds", zero, zero, zero, zero, 1, 8000, zero, 2, zero, -1, 2, zero, zero,
        "strf", 40, 1 | 1 << 16, 8000, 16000, 2 | 16 << 16, zero, zero, zero, zero, zero, zero,
        "LIST", 30, "movi", "00dc", 5, "frame\0"sv, "01wb", 4, "pcm!",
        "idx1", 32, "00dc", 0x10, 4, 5, "01wb", zero, 18, 4}));
    // clang-format on
}

TEST_F(AviRecord, WithoutAKeyFrameIsEmptyButWellFormed)
{
    EXPECT_EQ(Video(0, "delta"), 0);
    EXPECT_EQ(Audio(std::string(960, 'a')), 0);
    EXPECT_EQ(m_record.WriteMJVideo(Record({.codec = QIVCODEC_MJPEG, .isKey = 1}, "jpeg")), 0);
    EXPECT_EQ(Close(), AviChunks{});

    const Bytes file = ReadFile(m_path);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), Layout({"RIFF", 348}));
    EXPECT_EQ(Bytes(file.begin() + 336, file.end()), Layout({"LIST", 4, "movi", "idx1", int64_t{0}}));
    EXPECT_EQ(RunCommand({"ffprobe", "-v", "quiet", "-show_entries", "stream=codec_name", "-of", "csv=p=0", m_path}),
              "h264\npcm_s16le\n");
}

TEST_F(AviRecord, KeepsOnlyTheEndOfTheAudioBeforeTheFirstKeyFrame)
{
    // The last block came 30 ms before the picture: 480 bytes of it lie before.
    Audio(std::string(960, 'a'), 910);
    Audio(std::string(480, 'b') + "tail", 970);
    Video(1000, "key", true);
    Audio("next", 1030);
    Audio("", 1030);
    EXPECT_EQ(Close(), (AviChunks{{kVideoChunk, "key", 1}, {kAudioChunk, "tail"}, {kAudioChunk, "next"}}));

    // A block stamped with the picture is heard with it, whole; one that ended before it, not at all.
    for (const auto& [stamp, kept] : {std::pair{uint64_t{1000}, "whole"}, {uint64_t{1070}, "whole"}, {500, ""}}) {
        ASSERT_EQ(m_record.OpenFile(m_path.c_str()), 0);
        Audio("whole", stamp);
        Video(1000, "key", true);
        Audio("next", 1030);
        AviChunks expected{{kVideoChunk, "key", 1}};
        if (*kept)
            expected.push_back({kAudioChunk, kept});
        expected.push_back({kAudioChunk, "next"});
        EXPECT_EQ(Close(), expected) << stamp;
    }
}

TEST_F(AviRecord, RepeatsPicturesUpTo30ASecond)
{
    const struct {
        std::vector<uint64_t> times;
        std::string_view chunks; // A dot is an empty one.
    } cases[] = {
        {{0, 40, 80, 120, 160, 200, 240}, "xxx.xxxx"}, // each picture in the chunk nearest its time
        {{0, 33, 66, 99}, "xxxx"},
        {{0, 1000}, "x.............................x"},
        {{5000, 4000, 4033, 4140}, "xxx.x"},
    };
    for (const auto& test : cases) {
        ASSERT_EQ(m_record.OpenFile(m_path.c_str()), 0);
        for (const uint64_t time : test.times)
            ASSERT_EQ(Video(time, "x", true), 0);
        std::string chunks;
        for (const AviChunk& chunk : Close()) {
            chunks += chunk.data.empty() ? "." : chunk.data;
            EXPECT_TRUE(chunk.key);
        }
        EXPECT_EQ(chunks, test.chunks);
    }
}

// A file plays its chunks at 30 a second, so ten minutes of pictures must fill 18000 of them, or the picture falls
// behind its sound. A camera that sends more gets a chunk a picture.
TEST_F(AviRecord, KeepsThirtyChunksASecondOverMinutes)
{
    for (const uint64_t frameMs : {40, 50, 33}) {
        ASSERT_EQ(m_record.OpenFile(m_path.c_str()), 0);
        for (uint64_t time = 0; time < 600'000; time += frameMs)
            ASSERT_EQ(Video(time, "x", true), 0);
        const uint64_t frames = (600'000 + frameMs - 1) / frameMs;
        const uint64_t lastMs = (frames - 1) * frameMs;
        EXPECT_EQ(Close().size(), std::max(frames, (lastMs * 30 + 500) / 1000 + 1)) << frameMs << " ms apart";
    }
}

TEST_F(AviRecord, RefusesOnlyTheFramesOfAnotherSize)
{
    EXPECT_EQ(Video(0, "first", true), 0);
    EXPECT_EQ(Video(16, "other", true, 720), 10002);
    EXPECT_EQ(Video(33, "again"), 0);
    EXPECT_EQ(Close(), (AviChunks{{kVideoChunk, "first", 1}, {kVideoChunk, "again"}}));
}

TEST_F(AviRecord, StartsAtALaterKeyFrameWhenTheHeadersFoundNoRoom)
{
    {
        const CFileSizeLimit roomForOneStream(300);
        EXPECT_EQ(Video(0, "lost", true), 10004);
    }
    EXPECT_EQ(Video(33, "kept", true), 0);
    EXPECT_EQ(Audio("pcm!"), 0);
    EXPECT_EQ(Close(), (AviChunks{{kVideoChunk, "kept", 1}, {kAudioChunk, "pcm!"}}));
}

TEST_F(AviRecord, EveryKindOfChunkTellsOfAFullDisk)
{
    // The sound is held until six pictures have shown where it begins.
    Audio(std::string(480, 'a') + "held", 970);
    for (const uint64_t time : {1000, 1033, 1067, 1100, 1133, 1167})
        ASSERT_EQ(Video(time, "frame", time == 1000), 0);
    const auto onAFullDisk = [&](auto write) {
        const CFileSizeLimit fullDisk(std::filesystem::file_size(m_path));
        return write();
    };
    EXPECT_EQ(onAFullDisk([&] { return Audio("lost"); }), 10004);
    EXPECT_EQ(Audio("kept"), 0);
    EXPECT_EQ(onAFullDisk([&] { return Audio("lost"); }), 10004);
    EXPECT_EQ(onAFullDisk([&] { return Video(2000, "behind repeats"); }), 10004);
    AviChunks expected{{kVideoChunk, "frame", 1}};
    expected.insert(expected.end(), 5, {kVideoChunk, "frame"});
    expected.insert(expected.end(), {{kAudioChunk, "held"}, {kAudioChunk, "kept"}});
    EXPECT_EQ(Close(), expected);
}

TEST_F(AviRecord, WritesTheFrameThatReachesTheSizeLimitAndSaysSo)
{
    const QIVDEC_DATA* megabyte = Record({.isKey = 1}, std::string(1 << 20, 'x'));
    for (int i = 1; i <= 256; ++i)
        ASSERT_EQ(m_record.WriteVideo(megabyte), i < 256 ? 0 : 10001);
    EXPECT_EQ(Audio("pcm!"), 10001);
    EXPECT_EQ(m_record.CloseFile(), 0);
    EXPECT_EQ(std::filesystem::file_size(m_path), 348U + (256 << 20) + 4 + 257 * (8 + 16) + 8);
}

TEST_F(AviRecord, AStartOnAFullDiskLeavesNoSideFile)
{
    int result = 0;
    {
        const CFileSizeLimit fullDisk(10);
        result = CAVIRecord().OpenFile((m_folder / "full.avi").c_str());
    }
    EXPECT_EQ(result, 11);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "full.avi_idx"));
}

TEST_F(AviRecord, TellsOfAFailedClose)
{
    ASSERT_EQ(Video(0, "frame", true), 0);
    const CFileSizeLimit noRoomForTheIndex(370);
    EXPECT_EQ(m_record.CloseFile(), 10004);
    EXPECT_EQ(std::filesystem::file_size(m_path), 362U);
}

TEST(AviEncoder, TakesNoChunkBeforeItHasAFileAndSoundHeaders)
{
    const CTempDir folder;
    QivSdk::Model::CAVIEncoder encoder;
    const QivSdk::Model::_AVIENC_Metadata jpeg{640, 480, 25, 2}, unknownCodec{640, 480, 25, 3}, noRate{640, 480, 0, 0};
    const uint8_t byte = 0;
    EXPECT_FALSE(encoder.WriteMetadata(&jpeg));
    ASSERT_NE(encoder.CreateAVIFile((folder / "file.avi").c_str()), nullptr);
    EXPECT_FALSE(encoder.WriteMetadata(nullptr) || encoder.WriteMetadata(&unknownCodec) ||
                 encoder.WriteMetadata(&noRate));
    EXPECT_EQ(encoder.WriteAudioData(&byte, 1), -2);
    EXPECT_TRUE(encoder.WriteMetadata(&jpeg));
    EXPECT_EQ(encoder.CloseAVIFile(), 0);
    EXPECT_EQ(AsText(ReadFile(folder / "file.avi")).substr(108, 8), "vidsMJPG");
}

// A stream as the recorder hands it over: pictures at a camera's rate in runs, each begun off the last one's step as
// after a new clock, and sound without a break, with a beep now and then. Drawn from a seed.
struct DrawnStream {
    uint32_t frameRate = 0;
    std::vector<double> pictures;                 // when each was taken, in ms
    std::vector<size_t> runs;                     // the first picture of each run
    std::vector<double> beeps;                    // when each began
    std::vector<std::pair<double, Bytes>> blocks; // sound, each with when it began

    static DrawnStream Draw(uint64_t seed)
    {
        std::mt19937_64 random(seed);
        const auto uniform = [&random](double from, double until) {
            return std::uniform_real_distribution<double>(from, until)(random);
        };
        DrawnStream stream;
        const uint32_t rates[] = {15, 20, 25, 30};
        stream.frameRate = rates[std::uniform_int_distribution<size_t>(0, 3)(random)];
        const double gap = 1000.0 / stream.frameRate;
        double t = uniform(1e4, 1e6);
        const double soundFrom = t - uniform(0, 300);
        for (int run = std::uniform_int_distribution<int>(1, 3)(random); run > 0; --run) {
            stream.runs.push_back(stream.pictures.size());
            const double until = t + uniform(1500, 3000);
            for (; t < until; t += gap)
                stream.pictures.push_back(t);
            t += uniform(0, 500) - gap;
        }
        const double soundUntil = stream.pictures.back() + gap;
        constexpr double kBeepMs = 40;
        // Each within a run, where its pictures tell where it belongs.
        for (size_t run = 0; run < stream.runs.size(); ++run) {
            const double last =
                stream.pictures[run + 1 < stream.runs.size() ? stream.runs[run + 1] - 1 : stream.pictures.size() - 1];
            for (double beep = stream.pictures[stream.runs[run]] + uniform(150, 400); beep + kBeepMs < last;
                 beep += uniform(300, 700))
                stream.beeps.push_back(beep);
        }
        const size_t blockBytes = std::uniform_int_distribution<size_t>(160, 1050)(random) * 2;
        CByteWriter pcm;
        for (double ms = soundFrom; ms < soundUntil; ms += 1.0 / 8) {
            double value = 0;
            for (const double beep : stream.beeps) {
                if (ms >= beep && ms < beep + kBeepMs)
                    value = 8000 * std::sin(2 * std::numbers::pi * (ms - beep));
            }
            pcm.U16Le(static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))));
        }
        const Bytes sound = pcm.Take();
        for (size_t at = 0; at + blockBytes <= sound.size(); at += blockBytes)
            stream.blocks.push_back({soundFrom + static_cast<double>(at) / 16,
                                     Bytes(sound.begin() + static_cast<std::ptrdiff_t>(at),
                                           sound.begin() + static_cast<std::ptrdiff_t>(at + blockBytes))});
        return stream;
    }

    // How far from its pictures a beep may lie: an AVI shows 30 pictures a second, so a camera whose pictures fall
    // on n places between two chunks shows some of them up to (n - 1) / n of a chunk from the rest, and the sound can
    // lie no nearer than half of that to them all. Stamps to the ms move a picture and a block up to 1 ms each, and
    // the beep's onset is heard to a quarter of a ms.
    double Allowed() const
    {
        const auto apart = static_cast<uint64_t>(std::lround(30.0 * 1000 / frameRate)); // in 1000ths of a chunk
        const uint64_t places = 1000 / std::gcd(apart, uint64_t{1000});
        return 1000.0 / 30 * static_cast<double>(places - 1) / static_cast<double>(places) / 2 + 3;
    }
};

// Writes the stream as the recorder hands it over, by time stamp, with the sound `ahead` ms before its pictures.
void WriteStream(const DrawnStream& stream, const Clip& clip, const std::string& path, double ahead)
{
    CAVIRecord record;
    ASSERT_EQ(record.OpenFile(path.c_str()), 0);
    std::vector<std::pair<double, Bytes>> records;
    for (size_t i = 0; i < stream.pictures.size(); ++i) {
        QIVDEC_DATA header = *reinterpret_cast<const QIVDEC_DATA*>(clip.Record(i).data());
        header.pts = static_cast<uint64_t>(stream.pictures[i]);
        const ClipFrame& frame = clip.frames[i % clip.frames.size()];
        header.isKey = frame.key ? 1 : 0;
        records.push_back({stream.pictures[i], CByteWriter().Append(BytesOf(header)).Append(frame.data).Take()});
    }
    for (const auto& [heard, pcm] : stream.blocks)
        records.push_back({heard - ahead, AudioRecord(pcm, static_cast<uint64_t>(heard))});
    std::ranges::stable_sort(records, {}, &std::pair<double, Bytes>::first);
    for (const auto& [_, bytes] : records) {
        const auto* frame = reinterpret_cast<const QIVDEC_DATA*>(bytes.data());
        ASSERT_EQ(frame->kind == QIVMEDIA_AUDIO ? record.WriteAudio(frame) : record.WriteVideo(frame), 0);
    }
    ASSERT_EQ(record.CloseFile(), 0);
}

// Each beep judged by FFmpeg's decode against the picture taken as it began, in runs of pictures of 15 to 30 a second
// at any phase: the sound lies in the middle of where its run's pictures went, whichever way the writer was fed.
TEST(AviRecordSound, LiesMidwayBetweenWhereItsPicturesWent)
{
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 25});
    const CTempDir folder;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        const DrawnStream stream = DrawnStream::Draw(seed);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << stream.frameRate << " pictures a second, "
                                        << stream.runs.size() << " runs, " << stream.beeps.size() << " beeps");
        const std::string path = folder / "sound.avi", behind = folder / "behind.avi";
        WriteStream(stream, clip, path, 0);
        WriteStream(stream, clip, behind, 150);
        EXPECT_EQ(PictureTimes(path), PictureTimes(behind)) << "the pictures depend on how the writer was fed";
        EXPECT_TRUE(DecodeSound(path) == DecodeSound(behind)) << "the sound depends on how the writer was fed";

        const std::vector<double> shown = PictureTimes(path), heard = SoundOnsets(path);
        ASSERT_EQ(shown.size(), stream.pictures.size());
        double farthest = 0;
        for (const double beep : stream.beeps) {
            const auto after = std::ranges::upper_bound(stream.pictures, beep);
            const auto picture = static_cast<size_t>(after - stream.pictures.begin()) - 1;
            // The file's time begins with its first picture.
            const double due = shown[picture] - shown.front() + beep - stream.pictures[picture];
            const auto nearest = std::ranges::min_element(heard, {}, [&](double t) { return std::abs(t - due); });
            ASSERT_NE(nearest, heard.end());
            farthest = std::max(farthest, std::abs(*nearest - due));
        }
        std::cout << "seed " << seed << ": " << stream.frameRate << " pictures a second, farthest beep " << farthest
                  << " ms (allowed " << stream.Allowed() << ")" << std::endl;
        EXPECT_LE(farthest, stream.Allowed());
    }
}

TEST(RecordGate, TellsOfTheSizeLimitFrom256MiBOn)
{
    Media::CRecordGate gate;
    gate.Start({.length = 1000});
    EXPECT_EQ(gate.Count(268'435'456 - 1001), 0);
    EXPECT_EQ(gate.Count(1), 10001);
    EXPECT_EQ(gate.Count(1), 10001);
}

} // namespace
} // namespace Qiv::Test
