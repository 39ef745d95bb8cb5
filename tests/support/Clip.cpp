/*
 * Encodes FFmpeg's test picture, makes sine tones, and packs both as media records: a QIVDEC_DATA
 * header, then the payload. MakeClip has ffmpeg write the bare stream to a temporary file and list
 * its packets on standard output, then cuts the stream at the listed sizes. PictureHashes decodes
 * that same file, so a finished clip holds one hash for each frame. Clip::Record and AudioRecord
 * share WithHeader, which puts the header ahead of the data.
 */
#include "support/Clip.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/Text.h"
#include "support/Files.h"

#include <cmath>
#include <numbers>

namespace Qiv::Test {
namespace {

constexpr uint32_t kSampleRate = 8000;

void Extend(Command& command, const Command& more)
{
    command.insert(command.end(), more.begin(), more.end());
}

Command EncoderOptions(const ClipOptions& options)
{
    // MJPEG returns here, so the key interval, slices and bit rate have no effect on it.
    if (options.codec == QIVCODEC_MJPEG)
        return {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"};

    // With scene cuts off, key frames fall at fixed multiples of keyInterval. MakeClip relies on
    // this when it flags them by number alone.
    const std::string common = Format("keyint=%d:min-keyint=%d:scenecut=0:bframes=0:repeat-headers=1:slices=%d",
                                      options.keyInterval, options.keyInterval, options.slices);
    Command command{"-pix_fmt", "yuv420p", "-preset", "ultrafast", "-threads", "1"};
    if (options.codec == QIVCODEC_H265)
        Extend(command, {"-c:v", "libx265", "-x265-params", common + ":open-gop=0:pools=1:log-level=error"});
    else
        Extend(command, {"-c:v", "libx264", "-x264-params", common});
    if (options.kilobitRate > 0)
        Extend(command, {"-b:v", Format("%dk", options.kilobitRate)});
    return command;
}

// The comma-separated columns of each line of a framecrc or framemd5 listing.
std::vector<std::vector<std::string_view>> Rows(std::string_view listing)
{
    // The columns are views into the listing, whose text must outlive the rows.
    std::vector<std::vector<std::string_view>> rows;
    for (const std::string_view line : Split(listing, '\n')) {
        if (!line.empty() && !line.starts_with('#'))
            rows.push_back(Split(line, ','));
    }
    return rows;
}

Bytes WithHeader(QIVDEC_DATA header, ByteView data)
{
    header.length = data.size();
    return CByteWriter().Append(BytesOf(header)).Append(data).Take();
}

} // namespace

Clip MakeClip(const ClipOptions& options)
{
    constexpr size_t kSizeColumn = 4;
    // Lives until MakeClip returns, as both PictureHashes and ReadFile need the file in it.
    const CTempDir folder;
    const std::string path = folder / (options.codec == QIVCODEC_H264   ? "clip.h264"
                                       : options.codec == QIVCODEC_H265 ? "clip.hevc"
                                                                        : "clip.mjpeg");

    Command command{
        "ffmpeg",    "-nostdin",
        "-v",        "error",
        "-f",        "lavfi",
        "-i",        Format("testsrc2=size=%ux%u:rate=%u", options.width, options.height, options.frameRate),
        "-frames:v", std::to_string(options.frames),
        "-map",      "0"};
    Extend(command, EncoderOptions(options));
    // One encode feeds both outputs through tee, so the listed sizes fit the bytes in the file.
    Extend(command, {"-f", "tee", "[f=data]" + path + "|[f=framecrc]pipe\\:1"});
    const std::string packets = RunCommand(command);

    Clip clip{options, {}, PictureHashes(path)};
    const Bytes stream = ReadFile(path);
    CByteReader reader(stream);
    for (const auto& row : Rows(packets)) {
        const ByteView data = reader.Take(ParseNumber<size_t>(Trim(row.at(kSizeColumn))).value());
        // frames.size() is still this frame's number: at an interval of 10, frames 0, 10 and 20
        // are key. The interval must not be 0 for H264 or H265.
        const bool key = options.codec == QIVCODEC_MJPEG || clip.frames.size() % options.keyInterval == 0;
        clip.frames.push_back({ToBytes(data), key});
    }
    if (!reader.Ok() || reader.Remaining() != 0 || clip.frames.size() != clip.hashes.size())
        throw std::runtime_error("the clip's packets do not add up");
    return clip;
}

Bytes Clip::Record(size_t index, uint64_t startMs) const
{
    // Of 50 frames, index 53 gives frame 3, but the header keeps 53 and, at 25 a second, a pts of
    // startMs + 2120.
    const ClipFrame& frame = frames[index % frames.size()];
    return WithHeader({.kind = QIVMEDIA_VIDEO,
                       .codec = options.codec,
                       .isKey = frame.key,
                       .index = static_cast<uint32_t>(index),
                       .width = options.width,
                       .height = options.height,
                       .frameRate = options.frameRate,
                       .pts = startMs + index * 1000 / options.frameRate},
                      frame.data);
}

std::vector<std::string> PictureHashes(const std::string& input, const Command& outputOptions)
{
    // Passthrough stops ffmpeg from repeating or dropping pictures to keep a steady rate, which
    // would upset the count that MakeClip checks.
    Command command{"ffmpeg", "-nostdin", "-v",    "error",     "-threads",    "1",          "-i",
                    input,    "-map",     "0:v:0", "-fps_mode", "passthrough", "-autoscale", "0"};
    Extend(command, outputOptions);
    Extend(command, {"-f", "framemd5", "-"});

    const std::string listing = RunCommand(command);
    std::vector<std::string> hashes;
    for (const auto& row : Rows(listing))
        hashes.emplace_back(Trim(row.back()));
    return hashes;
}

Bytes MakeTone(size_t samples, double hertz)
{
    constexpr double kAmplitude = 12000;
    CByteWriter pcm;
    // At 1000 Hz a period takes 8 samples, so sample 2 is the peak, 12000. The cast to a signed
    // type comes first because half the samples are negative.
    for (size_t i = 0; i < samples; ++i)
        pcm.U16Le(static_cast<int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * hertz * i / kSampleRate)));
    return pcm.Take();
}

Bytes AudioRecord(ByteView pcm, uint64_t ptsMs)
{
    // For sound, frameRate carries samples a second, not pictures.
    return WithHeader({.kind = QIVMEDIA_AUDIO,
                       .codec = QIVCODEC_PCM,
                       .isKey = 1,
                       .height = 1,
                       .frameRate = kSampleRate,
                       .pts = ptsMs},
                      pcm);
}

} // namespace Qiv::Test
