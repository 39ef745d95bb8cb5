/*
 * Walks down the boxes of a movie to the AMR mode set or the video profile level, and takes the
 * rest from what the MP4 reader already holds about its tracks. AmrModeSet looks for a missing box
 * once, at the end, not after each step.
 */
#include "media/decode/Mp4Headers.h"

#include "base/CQivLog.h"
#include "media/decode/Mp4Boxes.h"

namespace QivSdk::Model {

using namespace Qiv;

using Media::FindBox;
using Media::kVersionAndFlagsSize;

std::optional<uint16_t> AmrModeSet(ByteView movie, int trackIndex)
{
    constexpr size_t kEntryCountSize = 4;
    constexpr size_t kSoundEntrySize = 28;
    constexpr size_t kVendorAndVersionSize = 5;
    CByteReader box = FindBox(CByteReader(movie), "trak", trackIndex);
    for (const char* type : {"mdia", "minf", "stbl", "stsd"})
        box = FindBox(box, type);
    // An stsd box has its version, flags and entry count before the entries, and a sound entry has
    // fixed fields before its own boxes. Both must be skipped, or FindBox would take them for box
    // headers.
    box.Skip(kVersionAndFlagsSize + kEntryCountSize);
    box = FindBox(box, "samr");
    box.Skip(kSoundEntrySize);
    box = FindBox(box, "damr");
    box.Skip(kVendorAndVersionSize);
    const uint16_t modes = box.U16Be();
    return box.Ok() ? std::optional(modes) : std::nullopt;
}

int GetAudioStreamHeader(Media::CMp4Reader& file, Bytes& header)
{
    const Media::CMp4Reader::Track& track = file.Audio();
    if (track.entry == "mp4a") {
        QIV_LOG_INFO("audio type: M4A");
        header = track.config;
        return 0;
    }
    if (const auto modes = AmrModeSet(file.ReadMovieBox(), track.stream)) {
        QIV_LOG_INFO("audio type: AMR_NB");
        header = {static_cast<uint8_t>(*modes), static_cast<uint8_t>(*modes >> 8)};
        return 0;
    }
    QIV_LOG_ERROR("unsupported file type");
    return -1;
}

int VideoProfileLevel(ByteView movie)
{
    constexpr size_t kTagSize = 1;
    constexpr uint8_t kLengthGoesOn = 0x80;
    constexpr size_t kIdAndOtherProfilesSize = 5;
    CByteReader descriptor = FindBox(CByteReader(movie), "iods");
    descriptor.Skip(kVersionAndFlagsSize + kTagSize);
    // A descriptor's length takes one or more bytes, each with the top bit set except the last.
    // For 80 80 80 10 the loop reads all four.
    while (descriptor.U8() & kLengthGoesOn) {
    }
    descriptor.Skip(kIdAndOtherProfilesSize);
    return descriptor.U8();
}

int GetVideoProfileAndSize(Media::CMp4Reader& file, int& profile, int& width, int& height)
{
    profile = VideoProfileLevel(file.ReadMovieBox());
    width = static_cast<int>(file.Video().width);
    height = static_cast<int>(file.Video().height);
    return 0;
}

} // namespace QivSdk::Model
