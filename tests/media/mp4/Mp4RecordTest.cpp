/*
 * Records clips and tones into MP4 files and has FFmpeg, Chromium or a look at the raw boxes judge
 * the result. Most tests go through the fixture: Open starts a file, Write sends each record to
 * the call for its kind, and CloseFile must succeed before the file is probed as finished. One
 * record object can write several files in turn. The later tests go below it, to the box builders,
 * the H.265 functions and the unit reader. Failures are checked by their return codes.
 */
#include "base/CByteReader.h"
#include "base/File.h"
#include "media/Judges.h"
#include "media/mp4/CMP4Record.h"
#include "media/mp4/H265Track.h"
#include "media/record/CRecordFactory.h"
#include "support/CFileSizeLimit.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>

namespace Qiv::Test {
namespace {

using namespace std::literals;

// The body of the last box of a type.
Bytes BoxBody(const std::string& path, std::string_view type)
{
    const Bytes file = ReadFile(path);
    // Searching from the end finds the box even if the same four letters occur earlier, for
    // instance in picture data.
    const size_t at = AsText(file).rfind(type);
    if (at == std::string_view::npos)
        return {};
    CByteReader box(ByteView(file).subspan(at - 4));
    // The size ahead of the type counts itself, so 4 less is left to take: the type, which is then
    // dropped, and the body.
    return ToBytes(box.Take(box.U32Be() - 4).subspan(4));
}

Bytes WithData(Bytes record, ByteView data)
{
    // The header's length must match the new data. Its other fields, such as stamp, codec and key
    // flag, stay those of the given record.
    HeaderOf(record).length = data.size();
    return CByteWriter().Append(BytesOf(HeaderOf(record))).Append(data).Take();
}

class Mp4Record : public testing::Test {
protected:
    // Sets the stream type before the file is opened. Any codec but H.265 is announced as H.264,
    // Motion JPEG included.
    void Open(uint32_t codec = QIVCODEC_H264)
    {
        m_record->SetVideoStreamType(codec == QIVCODEC_H265 ? QIVIPC_H265 : QIVIPC_H264);
        ASSERT_EQ(m_record->OpenFile(m_path.c_str()), 0);
    }

    int Write(const Bytes& record)
    {
        const QIVDEC_DATA* frame = AsRecord(record);
        // The kind is looked at before the codec, so a sound record never reaches the picture
        // calls.
        return frame->kind == QIVMEDIA_AUDIO    ? m_record->WriteAudio(frame)
               : frame->codec == QIVCODEC_MJPEG ? m_record->WriteMJVideo(frame)
                                                : m_record->WriteVideo(frame);
    }

    void RecordWithTone(const Clip& clip)
    {
        Open(clip.options.codec);
        const Bytes tone = MakeTone(clip.frames.size() * 320);
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            ASSERT_EQ(Write(clip.Record(i)), 0);
            // Each picture gets 640 bytes of tone, which are 320 samples or 40 ms at 8 kHz, under
            // the same stamp.
            ASSERT_EQ(Write(AudioRecord(ByteView(tone).subspan(i * 640, 640), i * 40)), 0);
        }
        ASSERT_EQ(m_record->CloseFile(), 0);
    }

    const CTempDir m_folder;
    const std::string m_path = m_folder / "record.mp4";
    const std::unique_ptr<QivSdk::IRecord> m_record = QivSdk::CRecordFactory::CreateRecord(QIVRECORDTYPE_MP4);
};

// One writer makes all three files, as a download does.
TEST_F(Mp4Record, FfmpegFindsEveryPictureAtItsTime)
{
    const struct {
        uint32_t codec;
        std::string stream;
        std::string_view brands;
    } cases[] = {{QIVCODEC_H264, "h264,avc1,320,240,0.800000", "mp42\0\0\0\0mp42isom"sv},
                 {QIVCODEC_H265, "hevc,hvc1,320,240,0.800000", "mp42\0\0\0\1mp41mp42isom"sv},
                 {QIVCODEC_MJPEG, "mjpeg,mp4v,320,240,0.800000", "mp42\0\0\0\0mp42isom"sv}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const Clip clip = MakeClip({.codec = c.codec, .frames = 20, .slices = c.codec == QIVCODEC_H264 ? 4 : 1});
        RecordWithTone(clip);

        std::string packets;
        // Expects a picture every 40 ms with its key flag, such as "0,K_ 40,__". Twenty of them
        // make the 0.8 s in the stream's line.
        for (size_t i = 0; i < clip.frames.size(); ++i)
            packets += Format("%zu,%s ", i * 40, clip.frames[i].key ? "K_" : "__");
        EXPECT_EQ(Probe(m_path, "v", "packet=pts,flags"), Trim(packets));
        EXPECT_EQ(Probe(m_path, "v", "stream=codec_name,codec_tag_string,width,height,duration"), c.stream);
        EXPECT_EQ(PictureHashes(m_path), clip.hashes);
        EXPECT_EQ(AsText(BoxBody(m_path, "ftyp")), c.brands);
        // The movie is as long as its sound: 6400 samples make seven frames of 128 ms. The encoder's run-up is left
        // out, or it would put the sound 128 ms late.
        EXPECT_EQ(BoxBody(m_path, "elst"), (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3, 0x80, 0, 0, 0, 0, 0, 1, 0, 0}));
    }
}

TEST_F(Mp4Record, ChromiumPlaysTheFileToItsEnd)
{
    RecordWithTone(MakeClip({.frames = 20, .slices = 4}));
    const char* page = R"html(<video src="record.mp4" muted autoplay
        onerror="console.log('outcome: ' + this.error.message)"
        onended="console.log(`outcome: ${this.videoWidth}x${this.videoHeight}, ${this.duration} s, ` +
            `${this.webkitDecodedFrameCount} pictures, sound ${this.webkitAudioDecodedByteCount > 0}`)">)html";
    WriteFile(m_folder / "page.html", AsBytes(page));
    // The folder is passed behind the script and becomes $0, so the browser keeps its profile and
    // temporary files there. Through exec the browser takes the shell's place, and the signal
    // below reaches it directly.
    const char* launch =
        "HOME=$0 TMPDIR=$0 exec chromium --headless --no-sandbox --disable-gpu --enable-logging=stderr "
        "--user-data-dir=$0/profile file://$0/page.html 2>&1";
    CChildProcess browser({"sh", "-c", launch, m_folder.Path()});
    std::string line;
    // The page logs an outcome both at the end and on an error, so a file that fails to play ends
    // this loop too and shows its message.
    while (line.find("outcome: ") == std::string::npos)
        line = browser.ReadLine(2 * kPatience);
    EXPECT_NE(line.find("outcome: 320x240, 0.896 s, 20 pictures, sound true"), std::string::npos) << line;
    browser.Signal(SIGTERM);
    browser.Wait();
}

TEST_F(Mp4Record, ASampleLastsUntilTheNextFrame)
{
    for (const uint32_t codec : {QIVCODEC_H264, QIVCODEC_MJPEG}) {
        const Clip clip = MakeClip({.codec = codec, .frames = 5});
        // 20 pictures a second give the last sample its 50 ms, as no later frame tells how long it
        // lasts.
        m_record->SetFileFrameRate(20);
        Open();
        const uint64_t times[] = {0, 30, 5030, 5010, 5110};
        for (size_t i = 0; i < std::size(times); ++i) {
            Bytes record = clip.Record(i);
            HeaderOf(record).pts = times[i];
            ASSERT_EQ(Write(record), 0);
        }
        ASSERT_EQ(m_record->CloseFile(), 0);
        // In H.264 the gap of 5000 ms is kept and the step back from 5030 to 5010 lasts 20 ms. For
        // Motion JPEG the gap is cut to 1000 ms and the step back lasts 33 ms.
        EXPECT_EQ(Probe(m_path, "v", "packet=pts:stream=duration_ts"),
                  codec == QIVCODEC_H264 ? "0 30 5030 5050 5150 5200" : "0 30 1030 1063 1163 1213");
    }
}

TEST_F(Mp4Record, StartsAtAKeyFrameWithItsSetsAndFollowsNewOnes)
{
    const Clip first = MakeClip({.frames = 5});
    const Clip second = MakeClip({.frames = 5, .kilobitRate = 50}); // The same size, another PPS.
    Open();
    // A picture that depends on others and a key frame without parameter sets are both accepted
    // with 0, but neither appears in the file.
    EXPECT_EQ(Write(first.Record(1)), 0);
    EXPECT_EQ(Write(WithData(first.Record(0), Bytes{0, 0, 0, 1, 0x65, 0x88})), 0);
    std::vector<std::string> expected;
    for (const Clip* clip : {&first, &second, &first}) {
        for (size_t i = 0; i < 5; ++i) {
            // The index runs on to 14 over the three rounds, past the five frames of a clip, whose
            // pictures start over in each round.
            ASSERT_EQ(Write(clip->Record(expected.size())), 0);
            expected.push_back(clip->hashes[i]);
        }
    }
    Bytes resized = first.Record(0);
    HeaderOf(resized).width = 640;
    // Another width than the track's gives 10002, and data without a start code gives 10004.
    // Neither adds a picture or keeps the file from being closed.
    EXPECT_EQ(Write(resized), 10002);
    EXPECT_EQ(Write(WithData(first.Record(1), Bytes{1, 2, 3, 4, 5})), 10004);
    ASSERT_EQ(m_record->CloseFile(), 0);
    EXPECT_EQ(PictureHashes(m_path), expected);
}

TEST_F(Mp4Record, KeepsOnlyPictureUnitsAndSetsOfAnyLength)
{
    // H.265 keeps the unit type above the lowest bit of the first byte, hence the shift. A length
    // of 300 needs both bytes of the length field in hvcC.
    Bytes sps(300, 0x11);
    sps[0] = 33 << 1;
    CByteWriter frame;
    for (const Bytes& unit :
         {Bytes{35 << 1, 1}, {32 << 1, 1}, sps, {34 << 1, 1}, {39 << 1, 1}, {19 << 1, 7}, {19 << 1, 8}, {40 << 1, 9}})
        frame.U32Be(1).Append(unit);
    const QIVDEC_DATA header{.codec = QIVCODEC_H265, .isKey = 1, .width = 70000, .height = 1080};
    Bytes record = WithData(ToBytes(BytesOf(header)), frame.View());
    Open(QIVCODEC_H265);
    EXPECT_EQ(Write(record), 10004); // No track is that wide.
    HeaderOf(record).width = 1920;
    {
        // The first write fails for lack of room. The same frame is then accepted, and mdat holds
        // its units just once.
        const CFileSizeLimit full(10);
        EXPECT_EQ(Write(record), 10004);
    }
    EXPECT_EQ(Write(record), 0);
    ASSERT_EQ(m_record->CloseFile(), 0);

    // Units 35 and 39 are dropped and the sets 32 to 34 go to hvcC. Both slices of type 19 and the
    // unit of type 40 behind them stay, each with its length in place of the start code.
    EXPECT_EQ(BoxBody(m_path, "mdat"), (Bytes{0, 0, 0, 2, 19 << 1, 7, 0, 0, 0, 2, 19 << 1, 8, 0, 0, 0, 2, 40 << 1, 9}));
    // 23 fixed bytes, then 5 bytes of array header and length for each set: 5 + 2, 5 + 300 and 5 +
    // 2.
    EXPECT_EQ(BoxBody(m_path, "hvcC").size(), 23U + 7 + 305 + 7);
}

TEST_F(Mp4Record, SoundKeepsItsRateAndItsEnd)
{
    const Clip clip = MakeClip({.frames = 1});
    Open();
    ASSERT_EQ(Write(clip.Record(0)), 0);
    Bytes sound = AudioRecord(MakeTone(8 * 1024 + 900), 0);
    // In a sound record the frame rate field carries the sample rate.
    HeaderOf(sound).frameRate = 16000; // Which makes the tone 880 Hz.
    ASSERT_EQ(Write(sound), 0);
    ASSERT_EQ(m_record->CloseFile(), 0);
    EXPECT_EQ(Probe(m_path, "a", "stream=codec_name,profile,sample_rate,channels,time_base"), "aac,LC,16000,1,1/16000");
    const std::vector<int16_t> decoded = DecodeSound(m_path);
    ASSERT_EQ(decoded.size(), 9 * 1024U);
    // Listens to the last 900 samples alone, which fill only part of the ninth frame and would be
    // lost if the encoder were not finished on close.
    EXPECT_NEAR(PeakHertz(std::span(decoded).subspan(8 * 1024, 900), 16000), 880, 15);

    Open();
    ASSERT_EQ(Write(clip.Record(0)), 0);
    // Sound without a rate is accepted with 0, but the file gets no sound track.
    HeaderOf(sound).frameRate = 0;
    EXPECT_EQ(Write(sound), 0);
    ASSERT_EQ(m_record->CloseFile(), 0);
    EXPECT_EQ(Probe(m_path, "a", "stream=codec_name"), "");
}

TEST_F(Mp4Record, ReportsWhatCannotBeWritten)
{
    const Clip clip = MakeClip({.frames = 2});
    EXPECT_EQ(m_record->OpenFile((m_folder / "missing/record.mp4").c_str()), 11);
    EXPECT_EQ(Write(clip.Record(0)), 10004);
    // The file was never opened, so there is nothing to finish and closing succeeds.
    EXPECT_EQ(m_record->CloseFile(), 0);

    Open();
    ASSERT_EQ(Write(clip.Record(0)), 0);
    // Ten more bytes are all that the file may grow. The limit lasts to the end of the test, so
    // closing meets it too.
    const CFileSizeLimit full(std::filesystem::file_size(m_path) + 10);
    EXPECT_EQ(Write(clip.Record(1)), 10004);
    EXPECT_EQ(Write(AudioRecord(MakeTone(4096), 0)), 10004);
    EXPECT_EQ(m_record->CloseFile(), 10004);
}

TEST_F(Mp4Record, AFullDiskCostsOnlyTheLastPictures)
{
    const Clip clip = MakeClip({.frames = 30});
    Open();
    for (size_t i = 0; i < clip.frames.size(); ++i)
        ASSERT_EQ(Write(clip.Record(i)), 0);
    {
        // The file may not grow at all, so the index can find room only in place of pictures
        // already written. Closing reports the failure, yet the file must still play.
        const CFileSizeLimit full(std::filesystem::file_size(m_path));
        EXPECT_EQ(m_record->CloseFile(), 10004);
    }
    const std::vector<std::string> saved = PictureHashes(m_path);
    ASSERT_TRUE(saved.size() > 15 && saved.size() < 30) << saved.size();
    // The saved pictures are the first ones without a hole: only the end was given up.
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), clip.hashes.begin()));
}

TEST_F(Mp4Record, HoldsTheCodecOfItsFirstFrameAndNoOther)
{
    const Clip clip = MakeClip({.codec = QIVCODEC_H265, .frames = 3});
    // The type announced on opening does not bind the file. Its first frame makes it H.265, and
    // the H.264 frame that follows is refused with 10002.
    Open(QIVCODEC_H264);
    for (size_t i = 0; i < clip.frames.size(); ++i)
        ASSERT_EQ(Write(clip.Record(i)), 0);
    EXPECT_EQ(Write(MakeClip({.frames = 1}).Record(0)), 10002);
    ASSERT_EQ(m_record->CloseFile(), 0);
    EXPECT_EQ(PictureHashes(m_path), clip.hashes);
}

// The gap is a hole in the file, and costs no disk.
TEST_F(Mp4Record, SamplesBeyondFourGibibytesAreFound)
{
    // An offset past 32 bits, so the file is found readable only if the index holds offsets of 64
    // bits.
    constexpr uint64_t kFar = (uint64_t{1} << 32) + 100;
    const Clip clip = MakeClip({.codec = QIVCODEC_MJPEG, .frames = 1});
    const Bytes& picture = clip.frames[0].data;
    Media::Mp4Track track{.kind = Media::Mp4Track::Kind::kJpeg, .timeScale = 1000, .width = 320, .height = 240};
    track.samples.push_back({kFar, static_cast<uint32_t>(picture.size()), 40, 0, true});
    CByteWriter head;
    head.Append(Media::BuildFileTypeBox(false)).Append(Media::BuildMovieBox({.timeScale = 1000, .tracks = {track}}));
    // The 16 bytes are the data header itself: a size field, the type and a 64-bit size. What is
    // left reaches from behind it to the end of the picture.
    head.Append(Media::BuildDataHeader(kFar + picture.size() - head.Size() - 16));
    WriteFile(m_path, head.View());
    ASSERT_TRUE(WriteAt(CFd(::open(m_path.c_str(), O_WRONLY)).Get(), kFar, {picture}));
    EXPECT_EQ(PictureHashes(m_path), clip.hashes);
    // The last 8 bytes are the 64-bit size, which counts the header as well. As head has grown by
    // that header, 16 is added back.
    EXPECT_EQ(CByteReader(head.View().last(8)).U64Be(), kFar + picture.size() - head.Size() + 16);
}

TEST_F(Mp4Record, TellsWhenTheFileReachesItsLimit)
{
    const Clip clip = MakeClip({.frames = 1});
    Open();
    ASSERT_EQ(Write(clip.Record(0)), 0);
    // An SEI counts like any other data, and costs no disk.
    const auto filler = [&](size_t size) {
        // A start code of 4 bytes and a single unit of type 6, size bytes in all.
        return WithData(clip.Record(0), CByteWriter().U32Be(1).Append(Bytes(size - 4, 0x06)).View());
    };
    const Bytes megabyte = filler(1 << 20);
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(Write(megabyte), 0);
    // With the first picture and 255 megabytes before it, this brings the count to 5 bytes short
    // of 256 MiB. The last 5 bytes reach the limit exactly and give 10001.
    EXPECT_EQ(Write(filler((1 << 20) - clip.frames[0].data.size() - 5)), 0);
    EXPECT_EQ(Write(filler(5)), 10001);
}

TEST_F(Mp4Record, TheH265FunctionsWriteTheirBoxes)
{
    const auto file = Media::CMp4File::Create(m_path.c_str(), 1000, true);
    const MP4TrackId track = MP4AddH265VideoTrack(file.get(), 1000, 40, 1920, 1080);
    // The units offered to this H.264 track, or to no file at all, must be ignored: the box
    // checked below holds each unit once.
    const MP4TrackId other = file->AddTrack({.kind = Media::Mp4Track::Kind::kH264});
    const uint8_t unit[] = {7, 8};
    for (const auto add : {MP4AddH265VPS, MP4AddH265SPS, MP4AddH265PPS, MP4AddH265SEI}) {
        add(file.get(), track, unit, sizeof unit);
        add(file.get(), other, unit, sizeof unit);
        add(nullptr, track, unit, sizeof unit);
    }
    EXPECT_EQ(MP4AddH265VideoTrack(nullptr, 1000, 40, 1920, 1080), 0U);
    ASSERT_TRUE(file->Close());

    CByteWriter entry;
    // A picture entry: data reference 1, width and height, 72 dpi both ways as 16.16 numbers, and
    // one picture per sample.
    entry.Zeros(6).U16Be(1).Zeros(16).U16Be(1920).U16Be(1080).Append(
        Bytes{0, 0x48, 0, 0, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 1});
    entry.Zeros(32).U32Be(0x0018FFFF).U32Be(8 + 23 + 4 * 7).Append("hvcC");
    entry.Append(Bytes{1, 1, 0x60, 0, 0, 0, 0xB0, 0, 0, 0, 0, 0, 0x99, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0B, 4});
    // The types 32, 33, 34 and 39 with the top bit set. Each array has one unit of 2 bytes, 7
    // bytes in all, which the size of hvcC above counts four times.
    for (const uint8_t type : {0xA0, 0xA1, 0xA2, 0xA7})
        entry.Append(Bytes{type, 0, 1, 0, 2, 7, 8});
    EXPECT_EQ(BoxBody(m_path, "hvc1"), entry.Take());
}

TEST(Mp4Encoder, WalksABufferUnitByUnit)
{
    using QivSdk::Model::CMP4Encoder;
    const Bytes buffer = {9, 0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x42, 2, 3};
    QivSdk::Model::_MP4ENC_NaluUnit unit;
    // The result is the number of bytes passed, from the offset to the next start code: the stray
    // 9, four of start code and two of unit. Adding it to the offset gives the next call's offset,
    // and 0 marks the end.
    EXPECT_EQ(CMP4Encoder::ReadOneNaluFromBufEx(buffer, 0, unit), 7U);
    EXPECT_EQ(unit.type, 7);
    EXPECT_EQ(CMP4Encoder::ReadOneH265NaluFromBuf(buffer, 7, unit), 7U);
    // The same layout read as H.265: 0x42 shifted right by one is 33, while H.264 takes the low
    // five bits, so 0x67 is 7.
    EXPECT_EQ(unit.type, 33);
    EXPECT_EQ(ToBytes(unit.data), (Bytes{0x42, 2, 3}));
    EXPECT_EQ(CMP4Encoder::ReadOneNaluFromBuf(buffer, 14, unit), 0U);
}

} // namespace
} // namespace Qiv::Test
