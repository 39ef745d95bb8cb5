#pragma once

#include "base/CFd.h"
#include "media/mp4/Movie.h"

#include <memory>

namespace Qiv::Media {

// Writes one MP4 file: samples as they come, and the movie box at the close. Tracks can be added at any time.
class CMp4File {
public:
    using TrackId = uint32_t; // 0 is no track.

    // Null when the file cannot be created. `h265` selects the brands.
    static std::unique_ptr<CMp4File> Create(const char* path, uint32_t timeScale, bool h265);

    // 0 for a track without a time scale.
    TrackId AddTrack(Mp4Track track);

    TrackId AddH265VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width, uint16_t height);
    // Each appends one array to the track's "hvcC" box. False, with nothing changed, for any other kind of
    // track and for a unit or an array count that the box cannot describe.
    bool AddH265VPS(TrackId track, ByteView unit);
    bool AddH265SPS(TrackId track, ByteView unit);
    bool AddH265PPS(TrackId track, ByteView unit);
    bool AddH265SEI(TrackId track, ByteView unit);

    // The sample lasts the track's default duration. After a failure the file is as it was, and takes further samples.
    bool WriteSample(TrackId track, ByteView data, bool sync, uint32_t renderingOffset = 0);
    // For a writer that learns how long a sample lasts from the one after it.
    void SetDurationBeforeLast(TrackId track, uint64_t duration);

    // Gives the track an edit that spans the whole movie from `start`, in the movie's time scale: a track that starts
    // later is preceded by an empty edit, and one that starts earlier does not play its first -`start`.
    void AddTrackEdit(TrackId track, int64_t start = 0);
    // In the movie's time scale.
    uint64_t Duration() const { return m_movie.Duration(); }

    // Writes the movie box, without which the file cannot be played. False when anything fails. On a full disk
    // the file gives up its last samples for the box, so that the rest can still be played.
    bool Close();

private:
    CMp4File() = default;

    Mp4Track* Find(TrackId track);
    bool WriteMovie(ByteView movie);
    void DropSamplesBeyond(uint64_t end);
    bool AddHvcRow(TrackId track, uint8_t nalType, ByteView unit);

    CFd m_file;
    Mp4Movie m_movie;
    uint64_t m_dataStart = 0; // Of the first sample.
    uint64_t m_end = 0;       // Behind the last sample.
};

} // namespace Qiv::Media
