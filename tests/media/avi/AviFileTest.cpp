/*
 * Runs the QAVI functions on real files in a temporary folder and checks the contents, positions
 * and result codes that come back. The fixture holds one handle at a time, and Open closes the
 * last one first, so a test goes from writing to editing or reading by calling it again. The usual
 * path is headers, then chunks, then a fresh open that shows what the file holds.
 */
#include "AviTesting.h"
#include "base/CByteWriter.h"
#include "support/CFileSizeLimit.h"
#include "support/Clip.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

namespace Qiv::Test {
namespace {

using Pair = std::array<int, 2>;

// The texts number the pictures, not the chunks: pictures 0 to 4 are chunks 0, 2, 3, 4 and 6, as
// sound lies between them.
const AviChunks kChunks = {{kVideoChunk, "key 0", 1}, {kAudioChunk, "a0"},       {kVideoChunk, "delta 1"},
                           {kVideoChunk, "delta 2"},  {kVideoChunk, "key 3", 1}, {kAudioChunk, "a1"},
                           {kVideoChunk, "delta 4"}};

class AviFile : public testing::Test {
protected:
    ~AviFile() override { QAVIClose(m_file); }

    void Open(int flags, int size = 0)
    {
        Close();
        m_file = QAVIOpen(m_path.c_str(), flags, size);
        ASSERT_NE(m_file, nullptr);
    }

    void Close()
    {
        if (m_file) {
            // The member is cleared before the result is checked, so the destructor cannot close
            // the same handle again.
            EXPECT_EQ(QAVIClose(std::exchange(m_file, nullptr)), 0);
        }
    }

    // The areas are the bytes set aside for stream headers, chunks and index, in that order; size
    // is the whole file's.
    void Preallocate(int size, std::array<int, 3> areas)
    {
        Open(kAviWrite | kAviPreallocated, size);
        ASSERT_EQ(QAVISetChunkSize(m_file, areas.data()), 0);
        WriteHeaders();
    }

    // Leaves the sound stream's values in m_header and m_format, which NoAreaOverrunsTheNext
    // offers again as a third stream.
    void WriteHeaders()
    {
        tagAviMainHeader main;
        uint32_t code = 0;
        QAVIFillAviMainHeaderValues(&main, 320, 240, 25, 0, 0);
        EXPECT_EQ(QAVISetAviMainHeader(m_file, &main), 0);
        QAVIFillVideoStreamHeaderValues(&m_header, &m_format, QAVIFourCC("H264"), 320, 240, 25, 0, 0);
        EXPECT_EQ(QAVISetStreamHeader(m_file, &m_header, &m_format, &code), 0);
        QAVIFillAudioStreamHeaderValues(&m_header, &m_format, 0, 1, 8000, 0, 0);
        EXPECT_EQ(QAVISetStreamHeader(m_file, &m_header, &m_format, &code), 0);
    }

    int Write(const AviChunk& chunk, ByteView filler = {}, int limit = INT_MAX)
    {
        return QAVISetStreamDataAndIndex(m_file, chunk.code, chunk.data.data(), chunk.data.size(), chunk.key,
                                         filler.data(), filler.size(), limit);
    }

    // Each key frame gets a mark: 100 and 104.
    void WriteSample()
    {
        Open(kAviWrite);
        WriteHeaders();
        for (uint32_t i = 0; i < kChunks.size(); ++i) {
            // A mark is 12 bytes, or 20 with its chunk header, stored with its key frame. Odd
            // texts are padded by a byte, so the seven chunks take 34, 10, 16, 16, 34, 10 and 16
            // bytes. They start at 0, 34, 44, 60, 76, 110 and 120, and end at 136.
            const Bytes mark = CByteWriter().U32Le(100 + i).U32Le(0).U32Le(0).Take();
            ASSERT_EQ(Write(kChunks[i], kChunks[i].key ? ByteView(mark) : ByteView()), 0);
        }
        Open(kAviRead);
    }

    const CTempDir m_folder;
    const std::string m_path = m_folder / "file.avi";
    QAviFile* m_file = nullptr;
    tagAviStreamHeader m_header{};
    QAviStreamFormatTag m_format{};
};

TEST_F(AviFile, PreallocatedThenEditedHoldsEveryPicture)
{
    constexpr int kSize = 400'000;
    const Clip clip = MakeClip({.frames = 20});
    const auto write = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            ASSERT_EQ(Write({kVideoChunk, std::string(AsText(clip.frames[i].data)), clip.frames[i].key}), 0);
    };
    Open(kAviWrite | kAviPreallocated, kSize);
    WriteHeaders(); // They may come before the layout.
    ASSERT_EQ(QAVISetChunkSize(m_file, std::array{400, 390'000, 1600}.data()), 0);
    write(0, 10);
    Open(kAviEdit);
    write(10, 15);
    EXPECT_EQ(QAVISeek(m_file, kAviSeekStart, nullptr), 0);
    EXPECT_EQ(QAVISeek(m_file, kAviSeekTo, Pair{kSize, 0}.data()), -2);
    // Goes back behind the fifteenth picture, where the next five belong.
    EXPECT_EQ(QAVISeek(m_file, kAviSeekEnd, nullptr), 0);
    write(15, 20);
    // Looking around must not shorten the file.
    EXPECT_EQ(QAVISeek(m_file, kAviSeekStart, nullptr), 0);
    Close();

    EXPECT_EQ(PictureHashes(m_path), clip.hashes);
    EXPECT_EQ(std::filesystem::file_size(m_path), kSize);
    EXPECT_FALSE(std::filesystem::exists(m_path + "_idx"));
}

TEST_F(AviFile, NoAreaOverrunsTheNext)
{
    uint32_t code = 0;
    // Two stream headers of 124 bytes fill the 248, and 32 bytes of index hold two entries.
    Preallocate(1000, {248, 40, 32});
    EXPECT_EQ(QAVISetStreamHeader(m_file, &m_header, &m_format, &code), -5);
    EXPECT_EQ(Write({kVideoChunk, std::string(33, 'x')}), -5);
    EXPECT_EQ(Write({kVideoChunk, std::string(28, 'x')}), -5) << "the 4 bytes left could hold no JUNK chunk";
    // The picture takes 32 bytes and the filler, a padded chunk of its own, 10 more: 42 of the 40.
    EXPECT_EQ(Write({kVideoChunk, std::string(24, 'x')}, AsBytes("x")), -5);
    // Each takes 20 bytes, 8 + 11 + 1 and 8 + 12, so together they fill the 40 exactly.
    const AviChunks exact = {{kVideoChunk, std::string(11, 'a'), 1}, {kAudioChunk, std::string(12, 'b')}};
    EXPECT_EQ(Write(exact[0]), 0);
    EXPECT_EQ(Write(exact[1]), 0);
    Open(kAviEdit);
    EXPECT_EQ(Write({kVideoChunk, ""}), -5);
    Close();
    EXPECT_EQ(ReadChunks(m_path), exact);

    Preallocate(1000, {248, 400, 16});
    EXPECT_EQ(Write(exact[0]), 0);
    EXPECT_EQ(Write(exact[1]), -5) << "the index is full";

    Open(kAviWrite | kAviPreallocated, 1000);
    EXPECT_EQ(Write(exact[0]), -5) << "there is no layout yet";
    // The areas add up to 904, but the RIFF, list, main header and index headers around them take
    // 108 more, which passes 1000.
    EXPECT_EQ(QAVISetChunkSize(m_file, std::array{248, 640, 16}.data()), -5);
    Close();
    EXPECT_EQ(ReadChunks(m_path), AviChunks{});

    Open(kAviWrite);
    WriteHeaders();
    // The first chunk takes 20 bytes and still passes a limit of 19; the second finds those 20 in
    // place and is refused.
    EXPECT_EQ(Write(exact[0], {}, 19), 0);
    EXPECT_EQ(Write(exact[1], {}, 19), -5);
    EXPECT_EQ(QAVISetStreamHeader(m_file, &m_header, &m_format, &code), -5);
}

TEST_F(AviFile, ResetMakesRoomInEditModeOnly)
{
    WriteSample();
    EXPECT_EQ(QAVIReset(m_file, kAviResetMovi), -2);
    EXPECT_EQ(Write(kChunks[0]), -2);
    Open(kAviEdit);
    EXPECT_EQ(Write(kChunks[2]), -5);
    // The stream headers go as well, so they have to be written again before the chunk.
    EXPECT_EQ(QAVIReset(m_file, kAviResetStreams | kAviResetMovi | kAviResetIndex), 0);
    WriteHeaders();
    EXPECT_EQ(Write(kChunks[2]), 0);
    Close();
    EXPECT_EQ(ReadChunks(m_path), AviChunks{kChunks[2]});
}

TEST_F(AviFile, ReadsHeadersAndChunksBack)
{
    WriteSample();
    tagAviMainHeader main{};
    int streams = 0;
    uint32_t code = 0;
    EXPECT_EQ(QAVIGetAviMainHeader(m_file, &main), 0);
    EXPECT_EQ(main.microSecPerFrame, 40'000U);
    EXPECT_EQ(QAVIGetStreamHeaderNum(m_file, &streams), 0);
    EXPECT_EQ(streams, 2);
    EXPECT_EQ(QAVIGetStreamHeader(m_file, 1, &m_header, &m_format, &code), 0);
    EXPECT_EQ(std::pair(code, m_format.video.width), std::pair(kVideoChunk, 320U));
    EXPECT_EQ(QAVIGetStreamHeader(m_file, 2, &m_header, &m_format, &code), 0);
    EXPECT_EQ(std::pair(code, m_format.audio.samplesPerSec), std::pair(kAudioChunk, 8000U));
    EXPECT_EQ(QAVIGetStreamHeader(m_file, 3, &m_header, &m_format, &code), -2);
    EXPECT_EQ(ReadChunks(m_file), kChunks);

    // The fifth chunk, by its position, into buffers that grow as they are told to.
    char data[8] = {}, filler[12] = {};
    int length = 5, fillerLength = 0, key = 0, position = 76, after = 0;
    const auto read = [&] {
        return QAVIGetStreamDataAndIndex(m_file, &code, data, &length, &key, filler, &fillerLength, 0, 1, &position,
                                         &after);
    };
    // The filler's room is asked for first. The next call asks for 6 bytes of data, as the padding
    // byte needs room too, and the one that succeeds sets length to the 5 of "key 3".
    EXPECT_EQ(read(), -6);
    EXPECT_EQ(fillerLength, 12);
    EXPECT_EQ(read(), -6);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ((AviChunk{code, std::string(data, length), key}), kChunks[4]);
    EXPECT_EQ(filler[0], 104);
    Pair told{};
    // Reading by position moves the handle too: the next chunk starts at 76 + 34 = 110 and its
    // index entry at 5 * 16 = 80.
    EXPECT_EQ(QAVITell(m_file, 0, told.data()), 0);
    EXPECT_EQ(told, (Pair{110, 80}));
    EXPECT_EQ(after, 110);
    position = 136;
    EXPECT_EQ(read(), 2);
}

TEST_F(AviFile, SeeksToTheKeyFrameAtOrBefore)
{
    WriteSample();
    QAviFrameMap frames;
    ASSERT_EQ(QAVISearchFrameIndexInfo(m_file, frames), 2);
    ASSERT_EQ(frames.size(), 5U);
    int found = -1;
    // Each row holds the frame asked for, the key frame expected and that key frame's place in
    // kChunks.
    for (const auto& [frame, key, chunk] : {std::array{0, 0, 0}, {2, 0, 0}, {3, 3, 4}, {4, 3, 4}}) {
        EXPECT_EQ(QAVISeekToFrame(m_file, frames, frame, &found), 0);
        EXPECT_EQ(found, key);
        EXPECT_EQ(ReadChunks(m_file), AviChunks(kChunks.begin() + chunk, kChunks.end()));
    }
    EXPECT_EQ(QAVISeekToFrame(m_file, frames, 5, &found), 2);
    // The refused seek leaves the handle at the first chunk, although the loop's last read had run
    // to the end.
    EXPECT_EQ(ReadChunks(m_file), kChunks);

    // Without one before, it is the first one after.
    frames[0].key = 0;
    EXPECT_EQ(QAVISeekToFrame(m_file, frames, 1, &found), 0);
    EXPECT_EQ(found, 3);
}

TEST_F(AviFile, SearchesTheIndex)
{
    WriteSample();
    // A position pairs a place among the chunks with one in the index, at 16 bytes an entry. Way 1
    // takes the first mark not below the value: 101 finds 104 in the chunk at 76, and 80 is where
    // its entry ends. Way 3 reaches the same chunk but gives the entry's start, 64.
    const struct {
        int how, value, result;
        Pair position;
    } cases[] = {
        {1, 100, 0, {0, 16}}, {1, 101, 0, {76, 80}}, {1, 105, -9, {}}, {2, 96, 0, {60, 48}}, {2, 32, -9, {}},
        {3, 1, 0, {76, 64}},  {3, 5, -9, {}},        {3, -1, -9, {}},  {4, 0, -2, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.how << ", " << test.value);
        Pair position{};
        EXPECT_EQ(QAVIConditionIndexSearch(m_file, position.data(), test.how, kVideoChunk, test.value), test.result);
        EXPECT_EQ(position, test.position);
    }
}

TEST_F(AviFile, AFailedChunkIsNotPartOfTheFile)
{
    Open(kAviWrite);
    WriteHeaders();
    EXPECT_EQ(Write(kChunks[0]), 0);
    {
        const CFileSizeLimit fullDisk(1000);
        EXPECT_EQ(Write({kVideoChunk, std::string(2000, 'x')}), -102);
    }
    EXPECT_EQ(Write(kChunks[1]), 0);
    Close();
    EXPECT_EQ(ReadChunks(m_path), (AviChunks{kChunks[0], kChunks[1]}));
    // After 348 bytes of headers come "key 0" with 8 + 5 + 1, "a0" with 8 + 2, the index header
    // and two entries of 16, so the failed chunk leaves no bytes behind.
    EXPECT_EQ(std::filesystem::file_size(m_path), 348U + 14 + 10 + 8 + 32);
}

TEST_F(AviFile, RefusesUnknownFlagsAndBrokenFiles)
{
    WriteSample();
    const Bytes whole = ReadFile(m_path);
    for (const int flags : {0, 8, 8 | 2, 16, 16 | 1})
        EXPECT_EQ(QAVIOpen(m_path.c_str(), flags, 1000), nullptr) << flags;
    EXPECT_EQ(ReadFile(m_path), whole);

    // The cuts leave nothing, end inside the header list, inside the movi list's own header at
    // 336, among the chunks, and one byte short of the index's end.
    for (const size_t size : {size_t{0}, size_t{20}, size_t{340}, size_t{400}, whole.size() - 1}) {
        WriteFile(m_path, ByteView(whole).first(size));
        EXPECT_EQ(QAVIOpen(m_path.c_str(), kAviRead, 0), nullptr) << size;
    }

    // A directory takes the side file's name, so that file cannot be created and the open has to
    // fail.
    std::filesystem::create_directory(m_folder / "blocked.avi_idx");
    EXPECT_EQ(QAVIOpen((m_folder / "blocked.avi").c_str(), kAviWrite, 0), nullptr);
}

} // namespace
} // namespace Qiv::Test
