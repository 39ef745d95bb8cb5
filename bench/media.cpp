// TS conversion and decoding of 1080p video, each against FFmpeg's own tool doing the same work, and a minute of a
// camera's G.726 through one stream's decoder against a decoder opened for each block.
#include "base/CQivLog.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "media/codec/CG726Decoder.h"
#include "media/decode/DecoderManager.h"
#include "media/ts/CTSConverter.h"
#include "support/Clip.h"
#include "support/Files.h"

#include <cstdio>

using namespace Qiv;
using namespace Qiv::Test;

namespace {

constexpr int kRounds = 3;
constexpr int kDecodeLoops = 4;
constexpr double kConversionTarget = 2;
constexpr double kDecodingTarget = 1.2;

void Ffmpeg(const std::string& options)
{
    RunCommand({"sh", "-c", "exec ffmpeg -nostdin -v error -y " + options});
}

double Seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of several turns each, taken in alternation. The time that the tool needs to start does not count.
void Compare(const std::string& what, double target, const std::function<void()>& ours, const std::string& theirs)
{
    double our = 1e9;
    double their = 1e9;
    double startUp = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        our = std::min(our, Seconds(ours));
        their = std::min(their, Seconds([&] { Ffmpeg(theirs); }));
        startUp = std::min(startUp, Seconds([] { Ffmpeg("-version"); }));
    }
    std::printf("%s: %.3f s, %.2f times FFmpeg's %.3f s (target: %.1f or less)\n", what.c_str(), our,
                our / (their - startUp), their - startUp, target);
}

void Decode(const Clip& clip, int threads, QIVDECFMT format)
{
    DecoderManager decoder;
    decoder.CreateDecoderInstance(VCODEC_H264, sizeof(QIVDEC_DATA), threads);
    unsigned char* block = nullptr;
    size_t pictures = 0;
    for (int loop = 0; loop < kDecodeLoops; ++loop) {
        for (const ClipFrame& frame : clip.frames)
            pictures += decoder.DecoderVideo(frame.data.data(), frame.data.size(), &block, nullptr, nullptr, nullptr,
                                             format) == 1;
    }
    while (decoder.DrainVideo(&block, nullptr, nullptr, nullptr, format) == 1)
        ++pictures;
    if (pictures != kDecodeLoops * clip.frames.size())
        throw std::runtime_error("pictures were lost");
}

// A camera sends a block every 60 ms.
void DecodeG726()
{
    const Bytes minute = RandomBytes(1000 * kG726BlockBytes);
    std::array<char, kG726PcmBytes> pcm{};
    CG726Decoder stream;
    const double inStream = Seconds([&] {
        for (size_t at = 0; at < minute.size(); at += kG726BlockBytes)
            stream.Decode(reinterpret_cast<const char*>(&minute[at]), pcm.data());
    });
    const double alone = Seconds([&] {
        for (size_t at = 0; at < minute.size(); at += kG726BlockBytes)
            g726_Decode(reinterpret_cast<const char*>(&minute[at]), pcm.data());
    });
    // One decoder serves the stream only where FFmpeg's flush starts it afresh; else each block opens its own.
    std::printf("a minute of G.726: %d decoders opened (1 where a flush starts one afresh, else 1000), %.1f ms, "
                "%.2f times the %.1f ms of a decoder a block\n",
                stream.DecodersOpened(), inStream * 1e3, inStream / alone, alone * 1e3);
}

} // namespace

int main()
{
    setLogLevel(kLogError);
    const Clip clip = MakeClip({.width = 1920, .height = 1080, .frames = 100, .keyInterval = 50, .kilobitRate = 4000});
    const CTempDir folder;
    const std::string stream = folder / "clip.h264";
    const std::string ts = folder / "clip.ts";
    Bytes looped;
    for (int loop = 0; loop < kDecodeLoops; ++loop) {
        for (const ClipFrame& frame : clip.frames)
            looped.insert(looped.end(), frame.data.begin(), frame.data.end());
    }
    WriteFile(stream, looped);
    Ffmpeg("-i " + stream + " -f lavfi -i sine=d=16 -c:v copy -c:a aac " + folder / "short.mp4");
    Ffmpeg("-stream_loop 14 -i " + folder / "short.mp4" + " -c copy " + ts);

    const auto convert = [&] {
        if (CTSConverter().Convert2MP4(ts.c_str(), ts.size(), nullptr, 0) != 1)
            throw std::runtime_error("the conversion failed");
    };
    Compare(Format("converting %ju MiB", std::filesystem::file_size(ts) >> 20), kConversionTarget, convert,
            "-i " + ts + " -c copy " + folder / "copy.mp4");

    for (const int threads : {1, 4}) {
        for (const auto& [format, name] : {std::pair{QIVDECFMT_YUV420, "yuv420p"}, {QIVDECFMT_BGRA32, "bgra"}}) {
            // The rawvideo coder packs each picture into one block, as we do.
            Compare(
                Format("decoding to %s, threads: %d", name, threads), kDecodingTarget,
                [&, to = format] { Decode(clip, threads, to); },
                Format("-threads %d -filter_threads 1 -i %s -sws_flags fast_bilinear -pix_fmt %s -threads 1 -c:v "
                       "rawvideo -f null -",
                       threads, stream.c_str(), name));
        }
    }

    DecodeG726();
}
