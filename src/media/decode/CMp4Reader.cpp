/*
 * Opens an MP4 file through FFmpeg, but reads samples straight from the file at the places that
 * FFmpeg's index gives. Open finds the tracks first, then walks the file's boxes for the "moov"
 * body, from which each track's timing is made. Reading samples and boxes shares one file
 * position, so both seek before they read.
 */
#include "media/decode/CMp4Reader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <filesystem>

namespace Qiv::Media {
namespace {

CMp4Reader::Track FindTrack(const AVFormatContext& format, AVMediaType type)
{
    for (const AVStream* stream : std::span(format.streams, format.nb_streams)) {
        const AVCodecParameters& coding = *stream->codecpar;
        // Cover art shows up as a video stream, and must not be taken for the video track.
        if (coding.codec_type != type || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        char entry[AV_FOURCC_MAX_STRING_SIZE];
        // FFmpeg marks an unknown duration by a negative number, which becomes 0 here.
        return {.stream = stream->index,
                .id = static_cast<uint32_t>(stream->id),
                .entry = av_fourcc_make_string(entry, coding.codec_tag),
                .timeScale = static_cast<uint32_t>(stream->time_base.den),
                .duration = static_cast<uint64_t>(std::max<int64_t>(stream->duration, 0)),
                .sampleCount = static_cast<uint32_t>(avformat_index_get_entries_count(stream)),
                .frameRate = stream->avg_frame_rate.den > 0 ? av_q2d(stream->avg_frame_rate) : 0,
                .width = static_cast<uint32_t>(coding.width),
                .height = static_cast<uint32_t>(coding.height),
                .config = ToBytes(AsBytes(coding.extradata, coding.extradata_size))};
    }
    return {};
}

const AVIndexEntry* EntryOf(const AVFormatContext& format, const CMp4Reader::Track& track, uint32_t number)
{
    // Numbers start at 1, the index at 0. The check also stops a lacking track, which has no
    // samples and whose stream of -1 must not be used as a subscript.
    if (number < 1 || number > track.sampleCount)
        return nullptr;
    return avformat_index_get_entry(format.streams[track.stream], static_cast<int>(number - 1));
}

} // namespace

std::unique_ptr<CMp4Reader> CMp4Reader::Open(const char* path)
{
    std::error_code unreadable;
    // With the error code given, a path that cannot be examined counts as no file instead of
    // throwing.
    if (!path || !std::filesystem::is_regular_file(path, unreadable))
        return nullptr;

    // With the protocol and the format forced, neither the name nor the content can lead FFmpeg elsewhere.
    // FFmpeg is kept from following edit lists, so that its index holds each sample of the file exactly once; the
    // tracks' timing is read from the movie box instead.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "ignore_editlist", "1", 0);
    // The reader owns the format from here on, so its destructor closes it on every return. The
    // private constructor is out of make_unique's reach.
    std::unique_ptr<CMp4Reader> reader(new CMp4Reader);
    const std::string url = std::string("file:") + path;
    const int result = avformat_open_input(&reader->m_format, url.c_str(), av_find_input_format("mp4"), &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on failure as
    // well.
    av_dict_free(&options);
    if (result < 0)
        return nullptr;

    reader->m_video = FindTrack(*reader->m_format, AVMEDIA_TYPE_VIDEO);
    reader->m_audio = FindTrack(*reader->m_format, AVMEDIA_TYPE_AUDIO);
    const Bytes movie = reader->ReadMovieBox();
    for (Track* track : {&reader->m_video, &reader->m_audio}) {
        if (track->stream >= 0)
            track->timing = ReadTiming(movie, track->id, track->timeScale, track->sampleCount);
    }
    return reader;
}

CMp4Reader::~CMp4Reader()
{
    avformat_close_input(&m_format);
}

std::optional<CMp4Reader::Sample> CMp4Reader::Read(const Track& track, uint32_t number)
{
    const AVIndexEntry* found = EntryOf(*m_format, track, number);
    if (!found)
        return std::nullopt;
    // Copied, because the pointer is only good until the next FFmpeg call on this stream.
    const AVIndexEntry entry = *found;
    AVIOContext* file = m_format->pb;
    // Subtracting avoids an overflow from a large position. In a file of 1000 bytes, a sample of
    // 100 fits at 900 but not at 901.
    if (entry.size < 0 || entry.pos < 0 || entry.pos > avio_size(file) - entry.size ||
        avio_seek(file, entry.pos, SEEK_SET) < 0)
        return std::nullopt;
    m_sample.resize(entry.size);
    if (avio_read(file, m_sample.data(), entry.size) != entry.size)
        return std::nullopt;

    // FFmpeg's index begins below 0 for a track whose rendering offsets are negative.
    const int64_t first = EntryOf(*m_format, track, 1)->timestamp;
    // A sample lasts until the next one's time stamp, the last until the track's end. With 10
    // samples of 1024 units from -512, the last starts at 8704 and the end is 9728, so it too gets
    // 1024.
    const AVIndexEntry* next = EntryOf(*m_format, track, number + 1);
    const int64_t end = next ? next->timestamp : first + static_cast<int64_t>(track.duration);
    return Sample{m_sample, track.timing.Shown(number, entry.timestamp - first),
                  static_cast<uint64_t>(std::max<int64_t>(end - entry.timestamp, 0)),
                  (entry.flags & AVINDEX_KEYFRAME) != 0};
}

uint64_t CMp4Reader::Milliseconds(const Track& track, int64_t time)
{
    constexpr uint64_t kMsPerSecond = 1000;
    const uint64_t scale = std::max(track.timeScale, 1U);
    const auto units = static_cast<uint64_t>(std::max<int64_t>(time, 0));
    // Whole seconds and the rest are converted apart, so that a long time does not overflow when
    // multiplied. At scale 90000, 100000 units give 1000 + 111 ms.
    return units / scale * kMsPerSecond + units % scale * kMsPerSecond / scale;
}

Bytes CMp4Reader::ReadMovieBox()
{
    constexpr uint64_t kToTheEnd = 0;
    constexpr uint64_t kWideSize = 1;
    AVIOContext* file = m_format->pb;
    const int64_t fileSize = avio_size(file);
    for (int64_t start = 0; start < fileSize && avio_seek(file, start, SEEK_SET) >= 0;) {
        uint64_t size = avio_rb32(file);
        const bool isMovie = avio_rb32(file) == MKBETAG('m', 'o', 'o', 'v');
        const auto rest = static_cast<uint64_t>(fileSize - start);
        // A size of 1 means that a 64-bit size follows the type, and 0 that the box reaches to the
        // end of the file.
        size = size == kWideSize ? avio_rb64(file) : size == kToTheEnd ? rest : size;
        const auto headerSize = static_cast<uint64_t>(avio_tell(file) - start);
        // A box smaller than its own header would keep the walk from moving on properly, and one
        // larger than the rest of the file cannot be read whole. avio_read takes an int, hence the
        // limit for the movie box.
        if (size < headerSize || size > rest || (isMovie && size > INT_MAX))
            break;
        if (isMovie) {
            Bytes body(size - headerSize);
            return avio_read(file, body.data(), static_cast<int>(body.size())) == std::ssize(body) ? body : Bytes();
        }
        start += static_cast<int64_t>(size);
    }
    return {};
}

bool CMp4Reader::IsSync(const Track& track, uint32_t number) const
{
    const AVIndexEntry* entry = EntryOf(*m_format, track, number);
    return entry && (entry->flags & AVINDEX_KEYFRAME);
}

} // namespace Qiv::Media
