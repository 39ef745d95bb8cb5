#include "media/decode/Mp4Timing.h"

#include "media/decode/Mp4Boxes.h"

#include <algorithm>

namespace Qiv::Media {
namespace {

// The movie's time scale, from "mvhd"; 0 when it cannot be read.
uint32_t MovieTimeScale(ByteView movie)
{
    CByteReader header = FindBox(CByteReader(movie), "mvhd");
    const bool wide = header.U8() == 1;
    header.Skip(kVersionAndFlagsSize - 1 + (wide ? 16 : 8));
    const uint32_t timeScale = header.U32Be();
    return header.Ok() ? timeScale : 0;
}

// The body of the "trak" box whose header names this track; a failed reader when there is none.
CByteReader FindTrack(ByteView movie, uint32_t trackId)
{
    for (int index = 0;; ++index) {
        const CByteReader track = FindBox(CByteReader(movie), "trak", index);
        if (!track.Ok())
            return track;
        CByteReader header = FindBox(track, "tkhd");
        const bool wide = header.U8() == 1;
        header.Skip(kVersionAndFlagsSize - 1 + (wide ? 16 : 8));
        if (header.U32Be() == trackId && header.Ok())
            return track;
    }
}

// Empty edits before the first that plays make the delay; that one's start in the track is where play begins.
void ReadEdits(CByteReader track, uint32_t movieTimeScale, uint32_t trackTimeScale, Mp4Timing& timing)
{
    constexpr int64_t kEmpty = -1;
    CByteReader edits = FindBox(FindBox(track, "edts"), "elst");
    const bool wide = edits.U8() == 1;
    edits.Skip(kVersionAndFlagsSize - 1);
    uint64_t delay = 0;
    for (uint32_t count = edits.U32Be(); count > 0 && edits.Ok(); --count) {
        const uint64_t duration = wide ? edits.U64Be() : edits.U32Be();
        const int64_t start = wide ? static_cast<int64_t>(edits.U64Be()) : static_cast<int32_t>(edits.U32Be());
        edits.Skip(4); // The rate.
        if (!edits.Ok())
            return;
        if (start == kEmpty) {
            delay += duration;
            continue;
        }
        // A time line of more than 2^31 s is no file's; such numbers are left out rather than overflowed.
        constexpr uint64_t kLongest = INT32_MAX;
        if (start >= 0 && static_cast<uint64_t>(start) <= kLongest * trackTimeScale && movieTimeScale > 0 &&
            delay <= kLongest * movieTimeScale) {
            timing.playFrom = start;
            timing.delay =
                static_cast<int64_t>(static_cast<unsigned __int128>(delay) * trackTimeScale / movieTimeScale);
        }
        return;
    }
}

void ReadRenderingOffsets(CByteReader track, uint32_t sampleCount, Mp4Timing& timing)
{
    CByteReader offsets = track;
    for (const char* type : {"mdia", "minf", "stbl", "ctts"})
        offsets = FindBox(offsets, type);
    offsets.Skip(kVersionAndFlagsSize);
    // Written unsigned by the first version, but negative offsets are read as they are meant in either.
    for (uint32_t count = offsets.U32Be(); count > 0 && timing.renderingOffsets.size() < sampleCount; --count) {
        const uint32_t samples = offsets.U32Be();
        const auto offset = static_cast<int32_t>(offsets.U32Be());
        if (!offsets.Ok())
            break;
        timing.renderingOffsets.resize(
            std::min<uint64_t>(timing.renderingOffsets.size() + uint64_t{samples}, sampleCount), offset);
    }
}

} // namespace

Mp4Timing ReadTiming(ByteView movie, uint32_t trackId, uint32_t trackTimeScale, uint32_t sampleCount)
{
    Mp4Timing timing;
    const CByteReader track = FindTrack(movie, trackId);
    if (!track.Ok())
        return timing;
    ReadEdits(track, MovieTimeScale(movie), trackTimeScale, timing);
    ReadRenderingOffsets(track, sampleCount, timing);
    return timing;
}

} // namespace Qiv::Media
