/*
 * Drives DecoderManager with coded clips and holds its pixels, captures and return codes against
 * FFmpeg's output or known hashes. Decode wraps the two calls that hand out pixels, one for a
 * frame and one to drain, and copies the pixels out of the decoder's block. Captures take another
 * path: the decoder keeps its last picture, and the capture calls turn that into a JPEG. Both
 * paths need an instance to be created first. The last test runs decoding, capturing and
 * recreation at once on one decoder.
 */
#include "media/Judges.h"
#include "media/decode/DecoderManager.h"
#include "support/CFileSizeLimit.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Qiv::Test {
namespace {

// Bytes ahead of the pixels in each block. The same number goes to CreateDecoderInstance, so the
// pixels begin at block + 60.
constexpr unsigned kRoom = 60;

// What one call gave: result is 1 with a picture, 0 without one and -1 on refusal. The pixels stay
// empty unless it is 1.
struct Picture {
    int result = 0;
    unsigned width = 0;
    unsigned height = 0;
    Bytes pixels;
};

// An empty frame drains.
Picture Decode(DecoderManager& decoder, ByteView frame, QIVDECFMT format = QIVDECFMT_YUV420)
{
    Picture picture;
    unsigned char* block = nullptr;
    unsigned size = 0;
    picture.result = frame.empty() ? decoder.DrainVideo(&block, &size, &picture.width, &picture.height, format)
                                   : decoder.DecoderVideo(frame.data(), frame.size(), &block, &size, &picture.width,
                                                          &picture.height, format);
    if (picture.result == 1) {
        std::fill_n(block, kRoom, 0xFF); // The room is the caller's.
        picture.pixels.assign(block + kRoom, block + kRoom + size);
    }
    return picture;
}

// What FFmpeg makes of the first picture of a file.
Bytes Convert(const std::string& file, const std::string& options)
{
    return ToBytes(
        AsBytes(Ffmpeg("-i " + file + " -frames:v 1 -sws_flags fast_bilinear " + options + " -f rawvideo", "-")));
}

// The mean distance per byte, from 0 to 255. Unequal or empty inputs give the full 255, so a
// failed decode or conversion cannot pass for a match.
double MeanDifference(ByteView a, ByteView b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / a.size();
}

TEST(Decoder, EachPixelFormatMatchesFfmpeg)
{
    // In the order of the decoder's format numbers, which start at 1: format 1 is compared with
    // names[0], format 13 with names[12].
    const char* const names[] = {"argb",     "rgba",     "abgr",     "bgra",    "rgb24",   "bgr24",  "rgb565be",
                                 "rgb565le", "bgr565be", "bgr565le", "yuv420p", "yuyv422", "uyvy422"};
    const CTempDir folder;
    // The second width ends in the middle of a vector register, and JPEG is coded at full range.
    for (const auto& [id, options] :
         {std::pair{VCODEC_H264, ClipOptions{.frames = 1}},
          {VCODEC_MJPEG, {.codec = QIVCODEC_MJPEG, .width = 180, .height = 100, .frames = 1}}}) {
        const Bytes frame = MakeClip(options).frames[0].data;
        const std::string source = folder / (id == VCODEC_H264 ? "frame.h264" : "frame.jpg");
        WriteFile(source, frame);
        const char* flags = id == VCODEC_H264 ? "fast_bilinear" : "fast_bilinear+accurate_rnd";
        // One run of FFmpeg writes the source in all the formats, each to a file named after its
        // format.
        std::string outputs = "-i " + source;
        for (const char* name : names)
            outputs += Format(" -sws_flags %s -pix_fmt %s -f rawvideo %s", flags, name, (folder / name).c_str());
        Ffmpeg(outputs + " -f null", "-");

        DecoderManager decoder;
        ASSERT_TRUE(decoder.CreateDecoderInstance(id, kRoom, 1));
        for (QIVDECFMT format = 1; format <= 13; ++format)
            EXPECT_LT(MeanDifference(Decode(decoder, frame, format).pixels, ReadFile(folder / names[format - 1])), 0.5)
                << names[format - 1] << " from " << source;
        // 0 and 14 lie just outside the range of formats and are refused.
        EXPECT_EQ(Decode(decoder, frame, 0).result, -1);
        EXPECT_EQ(Decode(decoder, frame, 14).result, -1);
    }
}

// Three clips of 160, 320 and 96 pixels in width follow each other in one stream, and all 18
// pictures must come out, in order and unchanged.
TEST(Decoder, ASizeChangeLosesNoPicture)
{
    const CTempDir folder;
    for (const auto& [id, codec] : {std::pair{VCODEC_H264, QIVCODEC_H264}, {VCODEC_H265, QIVCODEC_H265}}) {
        std::vector<ClipFrame> frames;
        std::string expected;
        for (const uint32_t width : {160, 320, 96}) {
            const Clip clip = MakeClip({.codec = codec, .width = width, .height = 96, .frames = 6});
            frames.insert(frames.end(), clip.frames.begin(), clip.frames.end());
            for (const std::string& hash : clip.hashes)
                expected += hash + "\n";
        }
        // The four added frames are empty, so Decode drains with them. They fetch pictures that
        // the decoder may still hold back when it works with several threads.
        frames.resize(frames.size() + 4);

        for (const int threads : {1, 4}) {
            DecoderManager decoder;
            ASSERT_TRUE(decoder.CreateDecoderInstance(id, kRoom, threads));
            // The last "sh" is the script's $0, and the files added below become "$@". The
            // command's own length names each file, from 4 upwards, so no name comes twice and
            // md5sum prints the hashes in picture order.
            Command hash{"sh", "-c", R"(md5sum "$@" | cut -c1-32)", "sh"};
            for (const ClipFrame& frame : frames) {
                if (const Picture picture = Decode(decoder, frame.data); picture.result == 1) {
                    // Planar 4:2:0 has a full plane and two quarter ones: 160x96 makes 23040
                    // bytes.
                    EXPECT_EQ(picture.pixels.size(), picture.width * picture.height * 3 / 2);
                    WriteFile(hash.emplace_back(folder / std::to_string(hash.size())), picture.pixels);
                }
            }
            EXPECT_EQ(RunCommand(hash), expected) << "codec " << codec << ", threads " << threads;
        }
    }
}

TEST(Decoder, CapturesAreCloseToThePicture)
{
    const CTempDir folder;
    const std::string source = folder / "source.h264";
    const std::string jpeg = folder / "capture.jpg";
    for (const std::string coding : {"yuv420p", "yuvj422p", "yuv444p10le"}) {
        SCOPED_TRACE(coding);
        Ffmpeg("-f lavfi -i smptebars=size=320x240 -frames:v 1 -bf 0 -pix_fmt " + coding, source);
        const Bytes frame = ReadFile(source);
        DecoderManager decoder;
        decoder.CreateDecoderInstance(VCODEC_H264, kRoom, 1);
        unsigned width = 0;
        unsigned height = 0;
        // This call reports the size but hands out no pixels, so the captures below rest on the
        // picture that the decoder keeps.
        ASSERT_EQ(decoder.DecoderVideo2(frame.data(), frame.size(), &width, &height, QIVDECFMT_YUYV422), 1);
        EXPECT_EQ(std::pair(width, height), std::pair(320U, 240U));
        EXPECT_EQ(Decode(decoder, Bytes{0, 0, 1, 9, 0xF0}).result, 0); // The last picture outlives a frame without one.

        const int size = decoder.SavePicture(jpeg.c_str());
        EXPECT_EQ(size, std::ssize(ReadFile(jpeg)));
        EXPECT_LT(MeanDifference(Convert(jpeg, "-pix_fmt gray"), Convert(source, "-pix_fmt gray")), 2);
        // The full-range 4:2:2 source keeps its sampling in the JPEG. The other two, the 10-bit
        // one included, become full-range 4:2:0.
        EXPECT_EQ(Probe(jpeg, "v", "stream=pix_fmt"), coding == "yuvj422p" ? coding : "yuvj420p");

        Bytes buffer(100000);
        // The capture returns the JPEG's length, and the buffer is cut to it before it is written
        // out.
        buffer.resize(decoder.CapturePicture(buffer.data(), buffer.size(), 160, 90));
        WriteFile(jpeg, buffer);
        EXPECT_LT(MeanDifference(Convert(jpeg, "-pix_fmt yuv420p"), Convert(source, "-s 160x90 -pix_fmt yuv420p")), 3);
    }
}

TEST(Decoder, TellsWhatItCannotDo)
{
    const CTempDir folder;
    const Bytes frame = MakeClip({.frames = 1}).frames[0].data;
    Bytes buffer(100000);
    DecoderManager decoder;
    EXPECT_EQ(Decode(decoder, frame).result, -1);
    EXPECT_EQ(decoder.DestroyDecoderInstance(), -1);
    ASSERT_TRUE(decoder.CreateDecoderInstance(VCODEC_H264, kRoom, 1));
    // An instance is open but has decoded nothing yet, so there is no picture to save.
    EXPECT_EQ(decoder.SavePicture2Buf(buffer.data(), buffer.size()), -1);
    ASSERT_EQ(Decode(decoder, frame).result, 1);
    EXPECT_FALSE(decoder.CreateDecoderInstance(VCODEC_H264, kRoom, 4)); // The open one stays, with its picture.

    // With a width of 0 the height of 50 does not count either: the capture has the length that
    // SavePicture returns below for the picture at its own size.
    const int size = decoder.CapturePicture(buffer.data(), buffer.size(), 0, 50);
    ASSERT_GT(size, 0);
    // One byte too few gives 0 and leaves the buffer as it was, all zeros, with no part of a JPEG
    // in it.
    Bytes small(size - 1);
    EXPECT_EQ(decoder.SavePicture2Buf(small.data(), small.size()), 0);
    EXPECT_EQ(small, Bytes(size - 1));

    // Padding the folder's path with x makes a file name of exactly 259 characters, the longest
    // that is taken. One more is refused.
    std::string path = folder / "";
    path.resize(259, 'x');
    EXPECT_EQ(decoder.SavePicture(path.c_str()), size);
    EXPECT_EQ(decoder.SavePicture((path + "x").c_str()), -1);
    EXPECT_EQ(decoder.SavePicture((folder / "missing/x.jpg").c_str()), -1);
    {
        // All but the last byte would fit, and the save must still report -1.
        const CFileSizeLimit full(size - 1);
        EXPECT_EQ(decoder.SavePicture(path.c_str()), -1);
    }

    // Unlike the refusal above, this one leaves no open instance behind, and the next decode gives
    // -1.
    EXPECT_FALSE(decoder.CreateDecoderInstance(static_cast<VCodecID>(3), kRoom, 1));
    EXPECT_EQ(Decode(decoder, frame).result, -1);
}

TEST(Decoder, CanBeRecreatedWhileItDecodesAndCaptures)
{
    const Bytes frame = MakeClip({.width = 160, .height = 120, .frames = 1}).frames[0].data;
    DecoderManager decoder;
    decoder.CreateDecoderInstance(VCODEC_H264, kRoom, 1);
    std::atomic<int> captures = 0;
    // Both threads are declared after the decoder and the counter, so they are stopped and joined
    // before those go away, even when an assertion leaves the test early.
    const std::jthread capturing([&](const std::stop_token& stop) {
        for (Bytes jpeg(100000); !stop.stop_requested(); std::this_thread::yield())
            captures += decoder.SavePicture2Buf(jpeg.data(), jpeg.size()) > 0;
    });
    const std::jthread recreating([&](const std::stop_token& stop) {
        for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            decoder.RecreateDecoderInstance(VCODEC_H264, kRoom, 1);
    });
    // The clip is a single frame that needs no other, so each decode must give these same pixels
    // whether or not the instance was replaced in between.
    const Bytes first = Decode(decoder, frame).pixels;
    // Runs at least 200 decodes, and longer if needed until ten captures have succeeded, so that
    // the capturing thread has really taken part.
    for (int i = 0; i < 200 || captures < 10; ++i)
        ASSERT_EQ(Decode(decoder, frame).pixels, first);
}

} // namespace
} // namespace Qiv::Test
