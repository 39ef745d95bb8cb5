// What an MP4 file says about its samples, and the boxes that say it.
#pragma once

#include "base/Bytes.h"

namespace Qiv::Media {

struct Mp4Sample {
    uint64_t offset = 0; // In the file.
    uint32_t size = 0;
    uint32_t duration = 0;
    uint32_t renderingOffset = 0; // How long after its decoding time it is shown.
    bool sync = false;
};

// One array of an "hvcC" box.
struct HvcRow {
    uint8_t nalType = 0;
    Bytes unit;
};

struct Mp4Track {
    enum class Kind { kH264, kH265, kJpeg, kAac };

    uint64_t Duration() const;

    Kind kind = Kind::kH264;
    uint32_t timeScale = 1;
    uint32_t defaultDuration = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    Bytes config; // H.264: the body of "avcC". AAC: the AudioSpecificConfig.
    std::vector<HvcRow> hvcRows;
    std::vector<Mp4Sample> samples;
    // An edit, from the first picture on and to the end of the movie. It may begin `editDelay` into the movie, in the
    // movie's time scale, or leave out the first `editSkip` of the track, in its own.
    bool hasEdit = false;
    uint64_t editDelay = 0;
    uint64_t editSkip = 0;
};

struct Mp4Movie {
    // Up to the end of the track that plays longest, in the movie's time scale.
    uint64_t Duration() const;
    uint64_t DurationOf(const Mp4Track& track) const;
    // Where the track's edit ends its play.
    uint64_t EndOf(const Mp4Track& track) const;

    uint32_t timeScale = 1;
    uint64_t creationTime = 0;    // Seconds since 1904.
    std::vector<Mp4Track> tracks; // A track's id is its place here, counted from 1.
};

// The "ftyp" box.
Bytes BuildFileTypeBox(bool h265);
// The header of "mdat". Below 4 GiB an empty box takes up the room that a 64-bit size would need.
inline constexpr size_t kDataHeaderSize = 16;
Bytes BuildDataHeader(uint64_t dataSize);
// The "moov" box.
Bytes BuildMovieBox(const Mp4Movie& movie);

} // namespace Qiv::Media
