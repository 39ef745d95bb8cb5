#include "media/codec/CAacEncoder.h"
#include "base/CByteWriter.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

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
