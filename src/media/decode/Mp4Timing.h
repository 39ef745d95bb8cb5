// When an MP4 file shows each sample of a track: what its sample table leaves to other boxes.
#pragma once

#include "base/Bytes.h"

namespace Qiv::Media {

// A sample is shown at its decoding time plus its rendering offset, and the track's edit list lays that on the movie's
// time line: play begins `delay` into the movie, at `playFrom` of the track's own time. All in the track's time scale.
// Only the first edit that plays is followed; what the track has before it is not shown.
struct Mp4Timing {
    int64_t playFrom = 0;
    int64_t delay = 0;
    std::vector<int32_t> renderingOffsets; // By sample, from the first; empty when the track has none.

    // Where a sample that is decoded at `decodeTime` lies on the movie's time line: below 0 before play begins.
    int64_t Shown(uint32_t number, int64_t decodeTime) const
    {
        const int64_t offset = number >= 1 && number <= renderingOffsets.size() ? renderingOffsets[number - 1] : 0;
        return decodeTime + offset - playFrom + delay;
    }
};

// From the body of a "moov" box, which may come from any file: the timing of the track with this id. A track with
// neither edits nor rendering offsets, or one that is not there, plays each sample at its decoding time. At most
// `sampleCount` offsets are read.
Mp4Timing ReadTiming(ByteView movie, uint32_t trackId, uint32_t trackTimeScale, uint32_t sampleCount);

} // namespace Qiv::Media
