/*
 * Converts transport streams to MP4 and holds the pictures, stamps and sound of the result against
 * what FFmpeg reads from the stream itself. Most streams come from FFmpeg; forms it does not write
 * are put together packet by packet. The converter tests share a fixture with a temporary folder,
 * one input path, one output path and one converter, so a later conversion in a test replaces the
 * earlier result. The tests at the end need no conversion: they call the SPS parser, the number
 * readers and the start code helpers directly.
 */
#include "media/Flashes.h"
#include "media/codec/AnnexB.h"
#include "media/ts/CTSConverter.h"
#include "media/ts/H264Sps.h"
#include "support/CFileSizeLimit.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

#include <random>

namespace Qiv::Test {
namespace {

namespace fs = std::filesystem;

// A transport stream made by hand, in ways that FFmpeg's never is.
class CHandMadeTs {
public:
    // Both ids must agree with the program table in the constructor, where they stand as 0xE1, 1
    // and 0xE1, 2: the top three bits are reserved, which leaves 0x101 and 0x102.
    static constexpr uint16_t kVideo = 0x101;
    static constexpr uint16_t kAudio = 0x102;

    // Both tables stand behind an adaptation field and a pointer field. The network table comes before the program,
    // which has descriptors and a stream of another kind.
    CHandMadeTs()
    {
        // The pointer field of 2 skips the two 9s. The section length of 17 is 5 bytes of header,
        // two entries of 4 bytes and a checksum of 4, left at zero. Change an entry and the length
        // must follow.
        Packets(0, Bytes{2, 9, 9, 0, 0xB0, 17, 0, 1, 0xC1, 0, 0, 0, 0, 0xE0, 0x10, 0, 1, 0xE1, 0, 0, 0, 0, 0});
        // The descriptors carry the tags 0x1B and 0x0F, which are also the stream types of H.264
        // and AAC. A parser that does not skip them by their lengths would take them for streams.
        // The length of 33 covers everything after it, the zero checksum included.
        Packets(0x100,
                Bytes{1, 9,    2, 0xB0, 33, 0,    1,    0xC1, 0,    0, 0xE1, 1,    0xF0, 3,    0x1B, 1, 0, 0x06, 0xE1,
                      9, 0xF0, 2, 0x0F, 0,  0x1B, 0xE1, 1,    0xF0, 0, 0x0F, 0xE1, 2,    0xF0, 0,    0, 0, 0,    0});
    }

    // Writes one PES packet with its length field at 0, which leaves the end open, so the data
    // ends where the next packet of that id starts. Without a stamp the optional header is empty.
    void Pes(uint16_t pid, std::optional<uint64_t> pts, ByteView data)
    {
        CByteWriter pes;
        pes.U24Be(1).U8(pid == kVideo ? 0xE0 : 0xC0).U16Be(0).U8(0x80).U8(pts ? 0x80 : 0).U8(pts ? 5 : 0);
        // The 33 bits are split into 3, 15 and 15, each part followed by a marker bit of 1; higher
        // bits fall off in the 16-bit writes. A stamp of 1 << 32 gives 0x29, 0x0001, 0x0001.
        if (pts)
            pes.U8(0x21 | *pts >> 30 << 1).U16Be(*pts >> 15 << 1 | 1).U16Be(*pts << 1 | 1);
        Packets(pid, pes.Append(data).View());
    }

    ByteView View() const { return m_stream.View(); }

private:
    // Cuts the payload into packets of 188 bytes: 4 of header, 1 of adaptation length, then 183
    // shared by stuffing and payload. The 23 bytes of the first table get 160 bytes of stuffing.
    // The continuity counter stays 0 throughout, so the converter must not depend on it.
    void Packets(uint16_t pid, ByteView payload)
    {
        // 0x4000 marks the packet in which a table or PES packet starts; the packets that carry on
        // have the bit clear.
        for (uint16_t start = 0x4000; !payload.empty(); start = 0) {
            // The limit of 182 leaves at least one byte in the adaptation field, for its flags.
            const size_t size = std::min<size_t>(payload.size(), 182);
            m_stream.U8(0x47).U16Be(start | pid).U8(0x30).U8(183 - size).Zeros(183 - size).Append(payload.first(size));
            payload = payload.subspan(size);
        }
    }

    CByteWriter m_stream;
};

// The folder is declared first because both paths are made from it. The output path is the input's
// with its last extension replaced, which is where the converter writes when no output is named;
// the extra dot in the name checks that the rest is kept.
class TsConverter : public testing::Test {
protected:
    // Returns the converter's own result, 1 for success and 0 for failure. An empty output is
    // passed as null, so that the converter derives the name.
    int Convert(const std::string& input, const std::string& output = {})
    {
        return m_converter.Convert2MP4(input.c_str(), input.size(), output.empty() ? nullptr : output.c_str(),
                                       output.size());
    }

    void MakeSmallTs() const
    {
        Ffmpeg("-f lavfi -i testsrc2=size=160x120:duration=1 -f lavfi -i sine=d=1 -c:v libx264 -g 10 -c:a aac", m_ts);
    }

    const CTempDir m_folder;
    const std::string m_ts = m_folder / "clip.1.ts";
    const std::string m_mp4 = m_folder / "clip.1.mp4";
    CTSConverter m_converter;
};

// The first stamp lies near 95441.4 s, so the wrap falls about 2.3 s into the 4 s of the clip,
// with pictures on both sides of it.
TEST_F(TsConverter, KeepsEveryPictureOfFfmpegsStreamAcrossAWrap)
{
    // The stamps wrap at 95443.7 s, and FFmpeg starts 1.4 s after the offset.
    Ffmpeg("-f lavfi -i color=size=1920x1080:rate=30000/1001[a];testsrc2=rate=30000/1001[b];[a][b]overlay -f lavfi -i "
           "sine=440:r=44100 "
           "-t 4.004 -ac 2 -c:a aac -c:v libx264 -preset ultrafast -bf 2 -g 40 -output_ts_offset 95440",
           m_ts);
    ASSERT_EQ(Convert(m_ts), 1);

    const auto hashes = PictureHashes(m_mp4);
    // 4.004 s at 30000/1001 pictures a second.
    EXPECT_EQ(hashes.size(), 120U);
    EXPECT_EQ(hashes, PictureHashes(m_ts));
    EXPECT_NEAR(std::stod(Probe(m_mp4, "v", "stream=duration")), 4.004, 0.002);
    EXPECT_EQ(Probe(m_mp4, "v", "packet=flags"), Probe(m_ts, "v", "packet=flags"));

    std::vector<int> times;
    const std::string listing = Probe(m_mp4, "v", "packet=pts");
    for (const std::string_view time : Split(listing, ' '))
        times.push_back(ParseNumber<int>(time).value());
    // With B-frames the packets stand in decoding order, so their times have to be sorted first.
    // The stamps count milliseconds: picture 3 belongs at 100.1, and 1 either way allows for
    // rounding.
    std::ranges::sort(times);
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i], i * 1001 / 30.0, 1);

    const Bytes file = ReadFile(m_mp4);
    // The sample entry has 24 bytes between its name and the width. The search runs from the end
    // because the list of brands at the file's start may hold the same four letters. The height
    // has to be the 1080 shown, not the 1088 coded.
    CByteReader entry(ByteView(file).subspan(AsText(file).rfind("avc1") + 4 + 24));
    EXPECT_EQ(entry.U32Be(), 1920U << 16 | 1080);

    EXPECT_EQ(Probe(m_mp4, "a", "stream=sample_rate,channels"), "44100,2");
    // The sound that comes before the first picture, the coder's run-up among it, is not played.
    const std::vector<int16_t> played = DecodeSound(m_ts);
    const std::vector<int16_t> converted = DecodeSound(m_mp4);
    const double early =
        std::stod(Probe(m_ts, "v", "stream=start_time")) - std::stod(Probe(m_ts, "a", "stream=start_time"));
    // Guards the unsigned subtraction and the span of the last samples below.
    ASSERT_LE(converted.size(), played.size());
    // 44.1 samples are one millisecond. What remains must then equal the end of the stream's sound
    // sample for sample.
    EXPECT_NEAR(static_cast<double>(played.size() - converted.size()), early * 44100, 44.1);
    EXPECT_TRUE(std::ranges::equal(converted, std::span(played).last(converted.size())));
}

TEST_F(TsConverter, PlaysTheSoundWhereTheStreamPlaysIt)
{
    // A white picture and a beep of 100 ms each second, from 0.52 s and 0.5 s on. At 8 kHz the AAC coder's run-up of
    // 1024 samples puts the sound's first stamp 128 ms before the pictures'; the other stream's sound begins 500 ms
    // after its pictures.
    const std::string pictures = "color=c=black:size=64x48:rate=25:duration=5,drawbox=c=white:t=fill:enable="
                                 "between(mod(t\\,1)\\,0.5\\,0.55)";
    const std::string beeps = "aevalsrc=0.8*sin(2*PI*1000*t)*between(mod(t\\,1)\\,0.5\\,0.6):s=8000:d=5";
    // The beep starts at 0.5 s and the first white picture is at 0.52 s, hence -20 ms. With the
    // sound 500 ms later it starts at 1.0 s, hence 480 ms.
    const struct {
        const char* soundOptions;
        double beepAfterFlash;
    } cases[] = {{"-itsoffset 0", -20}, {"-itsoffset 0.5", 480}};
    for (const auto& [soundOptions, beepAfterFlash] : cases) {
        SCOPED_TRACE(soundOptions);
        Ffmpeg(std::string("-f lavfi -i ") + pictures + " " + soundOptions + " -f lavfi -i " + beeps +
                   " -c:v libx264 -bf 2 -g 25 -c:a aac",
               m_ts);
        ASSERT_EQ(Convert(m_ts), 1);
        const std::vector<double> played = BeepsAfterFlashes(m_ts);
        const std::vector<double> converted = BeepsAfterFlashes(m_mp4);
        ASSERT_EQ(played.size(), 5U);
        ASSERT_EQ(converted.size(), played.size());
        for (size_t i = 0; i < played.size(); ++i) {
            // Checks the stream itself first; the comparison below would prove little if the
            // flashes and beeps were not where the test put them.
            EXPECT_NEAR(played[i], beepAfterFlash, 10) << "beep " << i << " as FFmpeg plays the stream";
            // 0.125 ms is one sample at 8 kHz.
            EXPECT_NEAR(converted[i], played[i], 0.125) << "beep " << i;
        }
    }
}

TEST_F(TsConverter, ReadsTheRarerFormsOfTablesStampsAndSound)
{
    const Clip clip = MakeClip({.frames = 7});
    const std::optional<uint64_t> stamps[] = {
        1ULL << 32, (1ULL << 32) + 3600, std::nullopt, (1ULL << 32) + 10800, 900, 4500, 8100};
    CHandMadeTs ts;
    // This picture must be dropped. Otherwise the file would hold eight pictures, and its times
    // would not start at the key frame's stamp.
    ts.Pes(ts.kVideo, *stamps[0] - 3600, clip.frames[1].data); // Before the first key frame.
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        const ByteView frame = ByteView(clip.frames[i].data).subspan(1); // A three-byte start code at offset 0.
        // Each frame is spread over two PES packets, the second without a stamp, and must still
        // come out as one picture. The third frame has no stamp on either part, so a missing stamp
        // cannot be what marks a continuation.
        ts.Pes(ts.kVideo, stamps[i], frame.first(100));
        ts.Pes(ts.kVideo, std::nullopt, frame.subspan(100));
    }
    // Two frames with checksums, of which the second goes on in the next packet.
    ts.Pes(ts.kAudio, stamps[0], Bytes{0xFF, 0xF0, 0x50, 0x80, 1,    0x9F, 0xFC, 0,    0, 'o', 'n',
                                       'e',  0xFF, 0xF0, 0x50, 0x80, 1,    0x9F, 0xFC, 0, 0,   't'});
    // Completes the second sound frame. Its header gives a length of 12: 9 bytes of header and
    // checksum and 3 of data, of which the packet before held the first.
    ts.Pes(ts.kAudio, stamps[0], AsBytes("wo"));
    WriteFile(m_ts, ts.View());

    ASSERT_EQ(Convert(m_ts), 1);
    // Copying the sound as raw data shows the bare frames, without headers or checksums.
    EXPECT_EQ(Ffmpeg("-v fatal -i " + m_mp4 + " -map 0:a -c copy -f data", "-"), "onetwo");
    m_converter.SetHasAudio(false);
    ASSERT_EQ(Convert(m_ts), 1);
    EXPECT_EQ(Probe(m_mp4, "a", "stream=index"), "");
    EXPECT_EQ(PictureHashes(m_mp4), clip.hashes);
    // The stamps run at 90 kHz, so 3600 is 40 ms. The third picture has no stamp and is put 33 ms
    // after the one before, at 73. The fifth stamp jumps back to 900, and again 33 ms are added:
    // 120 becomes 153. From there the differences count again.
    EXPECT_EQ(Probe(m_mp4, "v", "packet=pts"), "0 40 73 120 153 193 233");
}

TEST_F(TsConverter, NeverHarmsItsInputAndReportsFailure)
{
    // The file stands where a conversion of the input would write. The input does not exist yet,
    // so the converter must find that out before it opens the output.
    WriteFile(m_mp4, AsBytes("precious"));
    EXPECT_EQ(Convert(m_ts), 0);
    EXPECT_EQ(Convert(m_folder.Path(), m_mp4), 0);
    // The name derived from this input is the input itself.
    EXPECT_EQ(Convert(m_mp4), 0);
    // A hard link is the same file under another path, so comparing names would not protect it.
    fs::create_hard_link(m_mp4, m_folder / "link");
    EXPECT_EQ(Convert(m_folder / "link", m_mp4), 0);
    EXPECT_EQ(AsText(ReadFile(m_mp4)), "precious");
    EXPECT_EQ(m_converter.Convert2MP4(nullptr, 5, nullptr, 0), 0);

    MakeSmallTs();
    fs::create_directory(m_folder / "a.b");
    // The name has no extension but its folder has a dot. The output must become a.b/clip.mp4, as
    // the size read below confirms.
    fs::copy(m_ts, m_folder / "a.b/clip");
    EXPECT_EQ(Convert(m_folder / "a.b/clip"), 1);
    EXPECT_EQ(Convert(m_ts, m_folder / "missing/clip.mp4"), 0);
    // The first limit is hit early, the second by the very last byte, so a failure at the end of
    // writing must be reported too.
    for (const uintmax_t limit : {uintmax_t{1000}, fs::file_size(m_folder / "a.b/clip.mp4") - 1}) {
        const CFileSizeLimit full(limit);
        EXPECT_EQ(Convert(m_ts), 0);
    }
}

TEST_F(TsConverter, SurvivesCutAndMutatedInput)
{
    MakeSmallTs();
    const Bytes whole = ReadFile(m_ts);
    const auto hashes = PictureHashes(m_ts);
    WriteFile(m_ts, ByteView(whole).first(whole.size() / 2));
    ASSERT_EQ(Convert(m_ts), 1);
    const auto shorter = PictureHashes(m_mp4, {"-frames:v", "5"});
    // Five pictures lie well before the cut, where nothing may differ.
    EXPECT_EQ(shorter, std::vector(hashes.begin(), hashes.begin() + 5));

    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(1);
    for (int round = 0; round < 300; ++round) {
        // At least one byte is left, which keeps the remainder below defined. Round 0 is cut but
        // not altered.
        Bytes damaged(whole.begin(), whole.begin() + 1 + random() % whole.size());
        for (int i = 0; i < round; ++i) // Mostly in the headers.
            damaged[(random() % 1000 * 188 + random() % 32) % damaged.size()] = random();
        WriteFile(m_ts, damaged);
        // Damage is no failure: even a stream cut to next to nothing has to convert with a result
        // of 1.
        ASSERT_EQ(Convert(m_ts), 1) << round;
    }
}

TEST(H264Sps, GivesTheSizeThatIsShown)
{
    const CTempDir folder;
    const std::string path = folder / "picture.h264";
    for (const std::string coding : {"-pix_fmt yuv420p -profile:v baseline", "-pix_fmt yuv420p -flags +ildct",
                                     "-pix_fmt yuv422p", "-pix_fmt yuv444p", "-pix_fmt gray"}) {
        // Neither 202 nor 148 is a multiple of 16, so the size is right only if the cropping is
        // applied, and its unit changes with the chroma format and interlacing. The aspect ratio
        // and colours stand before the timing, so they must be read past to reach the rate of 20.
        Ffmpeg("-f lavfi -i testsrc2=size=202x148:rate=20 -frames:v 1 -aspect 7:3 -colorspace bt709 -x264-params "
               "force-cfr=1 " +
                   coding,
               path);
        const Bytes frame = ReadFile(path);
        const ByteView sps = Media::FindH264ParameterSets(frame).sps;
        int width = 0, height = 0, fps = 0;
        // An SPS that ends too soon must be refused, not filled up with guesses.
        EXPECT_FALSE(h264_decode_sps(sps.first(6), width, height, fps));
        ASSERT_TRUE(h264_decode_sps(sps, width, height, fps));
        EXPECT_EQ(std::tie(width, height, fps), std::tuple(202, 148, 20)) << coding;
    }

    // x264 keeps its scaling lists in the PPS. This High profile SPS has one that ends early and one of full length,
    // and picture order type 1; it is 120 by 68 macroblocks less 8 lines.
    const std::string bits =
        "01100111 01100100 00000000 00101000 1 010 1 1 0 1 1 010 000010011 00000 1 " + std::string(64, '1') +
        " 0 1 010 0 1 1 011 010 011 010 0 0000001111000 0000001000100 1 1 1 1 1 1 00101 0 1 0000000";
    Bytes sps;
    size_t count = 0;
    for (const char bit : bits) {
        if (bit == ' ')
            continue;
        // Packs the digits with the highest bit first and lets the bytes grow as needed. Digit 9
        // goes to byte 1, shifted by 6.
        sps.resize(count / 8 + 1);
        sps.back() |= (bit - '0') << (7 - count++ % 8);
    }
    int width = 0, height = 0, fps = 0;
    ASSERT_TRUE(h264_decode_sps(sps, width, height, fps));
    // 120 macroblocks are 1920 pixels; 68 are 1088, less 8 lines. The SPS carries no timing, so
    // the rate is 0.
    EXPECT_EQ(std::tie(width, height, fps), std::tuple(1920, 1080, 0));
}

TEST(TsNumbers, AreReadInTheirOwnByteOrder)
{
    EXPECT_EQ(CTSDemuxer::ShortByBSLBF(Bytes{0x81, 2}), 0x8102);
    // Unlike the 16-bit reader, this one takes the lowest byte first. The bytes above 0x7F would
    // show a sign spreading into the upper bits. Fewer than five bytes give 0.
    EXPECT_EQ(CTSDemuxer::U64_5Bytes_ByBSLBF(Bytes{1, 2, 3, 0x84, 0x85}), 0x8584030201U);
    EXPECT_EQ(CTSDemuxer::U64_5Bytes_ByBSLBF(Bytes{1, 2, 3, 4}), 0U);
}

TEST(TsStartCodes, TheFirstSliceOfAKindIsWidened)
{
    // The first 0x65 and the first 0x41 each gain a zero before their start code. The second 0x65
    // and the 0x09 keep three bytes, so 16 bytes become 18.
    Bytes unit = {0, 0, 1, 0x09, 0, 0, 1, 0x41, 0, 0, 1, 0x65, 0, 0, 1, 0x65};
    CTSConverter::FixIFrameBuffer(unit);
    CTSConverter::FixPFrameBuffer(unit);
    EXPECT_EQ(unit, (Bytes{0, 0, 1, 0x09, 0, 0, 0, 1, 0x41, 0, 0, 0, 1, 0x65, 0, 0, 1, 0x65}));
}

} // namespace
} // namespace Qiv::Test
