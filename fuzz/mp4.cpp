// Reads any bytes as an MP4 file that a user opens: the box walk of our own on its own, then the whole file as the
// player reads it, through FFmpeg's demuxer and ours.
#include "base/CFd.h"
#include "base/CQivLog.h"
#include "media/decode/CMp4Reader.h"
#include "media/decode/Mp4Headers.h"
#include "media/decode/Mp4Timing.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kSamplesRead = 8;
constexpr size_t kLargestDemuxerBlock = 64 << 20;

void ReadSamples(Qiv::Media::CMp4Reader& file, const Qiv::Media::CMp4Reader::Track& track)
{
    if (file.Read(track, 0) || file.IsSync(track, 0))
        std::abort(); // Samples count from 1.
    for (uint32_t number = 1; number <= std::min(track.sampleCount + 1, kSamplesRead); ++number) {
        file.IsSync(track, number);
        file.Read(track, number);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setLogLevel(kLogSilent);
    av_log_set_level(AV_LOG_QUIET);
    // FFmpeg's demuxer sizes its tables from what the file claims, a gigabyte at a time; that is its own affair,
    // and what is judged here is ours.
    av_max_alloc(kLargestDemuxerBlock);
    const Qiv::ByteView bytes(data, size);
    for (int track = -1; track < 2; ++track)
        QivSdk::Model::AmrModeSet(bytes, track);
    QivSdk::Model::VideoProfileLevel(bytes);
    for (const uint32_t track : {1, 2})
        Qiv::Media::ReadTiming(bytes, track, 1000, kSamplesRead);

    const Qiv::CFd memory(memfd_create("mp4", 0));
    if (write(memory.Get(), data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(memory.Get());
    const auto file = Qiv::Media::CMp4Reader::Open(path.c_str());
    if (!file)
        return 0;
    Qiv::Bytes header;
    int profile = 0, width = 0, height = 0;
    QivSdk::Model::GetAudioStreamHeader(*file, header);
    QivSdk::Model::GetVideoProfileAndSize(*file, profile, width, height);
    ReadSamples(*file, file->Video());
    ReadSamples(*file, file->Audio());
    return 0;
}
