#include "media/codec/CAacEncoder.h"
#include "base/CByteWriter.h"
#include "support/CChildProcess.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Qiv::Media {
namespace {

using namespace Test;

TEST(CAacEncoder, EncodesPiecesOfAnySizeToTheLastSample)
{
    const auto encoder = CAacEncoder::Open(8000, 1, 48000);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->Config(), (AacConfig{0x15, 0x88}));
    EXPECT_EQ(encoder->FrameBytes(), 2048U);

    CByteWriter adts;
    const auto collect = [&] {
        for (auto frame = encoder->Next(); !frame.empty(); frame = encoder->Next())
            adts.Append(MakeAdtsHeader(encoder->Config(), frame.size())).Append(frame);
    };
    const Bytes tone = MakeTone(10500);
    ByteView rest = tone;
    for (const size_t size : {1, 640, 2047, 12000, 6312}) {
        encoder->Put(rest.first(size));
        rest = rest.subspan(size);
        collect();
    }
    encoder->Finish();
    collect();

    const CTempDir folder;
    WriteFile(folder / "tone.aac", adts.View());
    const std::vector<int16_t> sound = DecodeSound(folder / "tone.aac");
    ASSERT_EQ(sound.size(), 12 * 1024U); // One frame of run-up, ten whole ones and the rest.
    EXPECT_NEAR(PeakHertz(sound, 8000), 440, 5);
    EXPECT_NEAR(PeakHertz(std::span(sound).subspan(1024 + 10250, 250), 8000), 440, 20);
}

// The judge of recorded sound finds a beep where it was put, whether the sound is PCM or has been through FFmpeg's AAC
// coder or ours, which spread a beep's onset ahead of it by up to 7 ms at some places in their frame of 1024 samples.
TEST(CAacEncoder, ItsSoundHasEachBeepWhereItWasPut)
{
    constexpr int kRate = 8000;
    constexpr size_t kFrom = 20 * 1024;
    constexpr double kRunUpMs = 1024.0 * 1000 / kRate; // Ahead of the sound in a stream of bare frames.
    const CTempDir folder;
    const struct {
        size_t intoFrame;
        double lateMs; // A beep put this much after its place, which the judge must find as far off.
    } cases[] = {{0, 0}, {304, 0}, {516, 0}, {588, 0}, {600, 0}, {648, 0}, {588, 6}, {600, -6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "beep due " << c.intoFrame << " samples into a frame, put " << c.lateMs
                                        << " ms late");
        const size_t due = kFrom + c.intoFrame;
        const auto put = static_cast<size_t>(static_cast<double>(due) + c.lateMs * kRate / 1000);
        CByteWriter pcm;
        for (size_t sample = 0; sample < due + 4000; ++sample) {
            const bool beep = sample >= put && sample < put + 480;
            const double value = beep ? 12000 * std::sin(2 * std::numbers::pi * 1000 * (sample - put) / kRate) : 0;
            pcm.U16Le(static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))));
        }
        WriteFile(folder / "beep.pcm", pcm.View());
        const auto ffmpeg = [&](const std::string& codec, const std::string& out) {
            RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", "8000", "-ac", "1", "-i",
                        folder / "beep.pcm", "-c:a", codec, folder / out});
        };
        ffmpeg("pcm_s16le", "beep.wav");
        ffmpeg("aac", "beep.m4a");
        // Ours as the recorder uses it, at the rate that the coder picks.
        const auto encoder = CAacEncoder::Open(kRate, 1);
        ASSERT_TRUE(encoder);
        encoder->Put(pcm.View());
        encoder->Finish();
        CByteWriter adts;
        for (auto frame = encoder->Next(); !frame.empty(); frame = encoder->Next())
            adts.Append(MakeAdtsHeader(encoder->Config(), frame.size())).Append(frame);
        WriteFile(folder / "beep.aac", adts.View());

        const double dueMs = static_cast<double>(due) * 1000 / kRate;
        const struct {
            const char* file;
            double runUpMs, withinMs;
        } judged[] = {{"beep.wav", 0, 0.25}, {"beep.m4a", 0, 1}, {"beep.aac", kRunUpMs, 1}};
        for (const auto& j : judged) {
            const std::vector<double> onsets = SoundOnsets(folder / j.file);
            ASSERT_EQ(onsets.size(), 1U) << j.file;
            EXPECT_NEAR(onsets[0] - j.runUpMs - dueMs, c.lateMs, j.withinMs) << j.file;
        }
    }
}

TEST(CAacEncoder, RefusesWhatAacCannotCarry)
{
    EXPECT_FALSE(CAacEncoder::Open(0, 1));
    EXPECT_FALSE(CAacEncoder::Open(8001, 1));
    EXPECT_FALSE(CAacEncoder::Open(8000, 0));
}

TEST(CADTSParser, ReadsRateChannelsAndLengths)
{
    CADTSParser header;
    ASSERT_TRUE(header.Init(Bytes{0xFF, 0xF0, 0x50, 0x81, 0x2E, 0x7F, 0xFC}));
    EXPECT_EQ(header.GetSample(), 44100);
    EXPECT_EQ(header.GetChannel(), 2);
    EXPECT_EQ(header.GetHeaderLength(), 9U);
    EXPECT_EQ(header.GetAACFrameLength(), 2048U + 0x2E * 8 + 3);
    EXPECT_EQ(header.GetConfig(), (AacConfig{0x12, 0x10}));

    ASSERT_TRUE(header.Init(Bytes{0xFF, 0xF1, 0x74, 0x40, 0x02, 0x1F, 0xFC}));
    EXPECT_EQ(header.GetSample(), 0);                                           // Index 13 is reserved.
    EXPECT_FALSE(header.Init(Bytes{0xFF, 0xFB, 0x50, 0x80, 0x02, 0x1F, 0xFC})); // MP3
}

} // namespace
} // namespace Qiv::Media
