#include "AviTesting.h"
#include "base/CByteWriter.h"
#include "media/avi/CAVIRecord.h"
#include "support/CChildProcess.h"
#include "support/CFileSizeLimit.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    Audio(std::string(480, 'a') + "held", 970);
    ASSERT_EQ(Video(1000, "frame", true), 0);
    const auto onAFullDisk = [&](auto write) {
        const CFileSizeLimit fullDisk(std::filesystem::file_size(m_path));
        return write();
    };
    EXPECT_EQ(onAFullDisk([&] { return Audio("lost"); }), 10004);
    EXPECT_EQ(Audio("kept"), 0);
    EXPECT_EQ(onAFullDisk([&] { return Audio("lost"); }), 10004);
    EXPECT_EQ(onAFullDisk([&] { return Video(2000, "behind repeats"); }), 10004);
    EXPECT_EQ(Close(), (AviChunks{{kVideoChunk, "frame", 1}, {kAudioChunk, "held"}, {kAudioChunk, "kept"}}));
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
