/*
 * Builds the boxes that surround the samples, as bytes for the caller to write. A box holds what
 * is written while its CBox object lives, so braces and the order of declarations make the
 * nesting. Durations are summed from the samples, converted to the movie's time scale and adjusted
 * by each track's edit; the longest track gives the movie's length, which the headers and edits
 * then share.
 */
#include "media/mp4/Movie.h"

#include "media/mp4/CBox.h"
#include "media/mp4/SampleTable.h"

#include <algorithm>

namespace Qiv::Media {
namespace {

// 1.0 with 16 fraction bits; the volume below has 8.
constexpr uint32_t kFixedOne = 0x00010000;
constexpr uint16_t kFullVolume = 0x0100;

bool IsAudio(const Mp4Track& track)
{
    return track.kind == Mp4Track::Kind::kAac;
}

// The header boxes have a second version, with times of 64 bits.
struct TimeFields {
    // UINT32_MAX itself already takes the wide form, because all ones in a narrow duration mean
    // that it is unknown. WriteEdit relies on this limit to force the wide form.
    TimeFields(const Mp4Movie& movie, uint64_t duration)
        : created(movie.creationTime), wide(std::max(created, duration) >= UINT32_MAX)
    {}

    CByteWriter& Write(CByteWriter& out, uint64_t value) const { return wide ? out.U64Be(value) : out.U32Be(value); }
    // The dates of creation and of last change are the same.
    CByteWriter& WriteDates(CByteWriter& out) const { return Write(Write(out, created), created); }

    uint64_t created;
    bool wide;
};

CByteWriter& WriteUnitMatrix(CByteWriter& out)
{
    // Nine numbers, 1 0 0, 0 1 0, 0 0 1. The last column has 30 fraction bits, so its 1 is
    // 0x40000000.
    return out.U32Be(kFixedOne).Zeros(12).U32Be(kFixedOne).Zeros(12).U32Be(0x40000000);
}

void WriteMovieHeader(CByteWriter& out, const Mp4Movie& movie)
{
    const TimeFields times(movie, movie.Duration());
    const CBox mvhd(out, "mvhd", times.wide, 0);
    times.WriteDates(out).U32Be(movie.timeScale);
    times.Write(out, movie.Duration()).U32Be(kFixedOne).U16Be(kFullVolume).Zeros(10);
    // The last field is the next free track id, one above the highest in use.
    WriteUnitMatrix(out).Zeros(24).U32Be(movie.tracks.size() + 1);
}

void WriteProfiles(CByteWriter& out, const Mp4Movie& movie)
{
    constexpr uint8_t kInitialObjectTag = 0x10;
    constexpr uint16_t kFirstObjectNoUrl = 0x004F;
    constexpr uint8_t kNotNeeded = 0xFF;
    uint8_t audio = kNotNeeded;
    uint8_t video = kNotNeeded;
    for (const Mp4Track& track : movie.tracks) {
        if (IsAudio(track))
            audio = 2;
        else if (track.kind != Mp4Track::Kind::kJpeg)
            video = 127;
    }
    const CBox iods(out, "iods", 0, 0);
    const CDescriptor descriptor(out, kInitialObjectTag);
    out.U16Be(kFirstObjectNoUrl).U8(kNotNeeded).U8(kNotNeeded).U8(audio).U8(video).U8(kNotNeeded);
}

void WriteTrackHeader(CByteWriter& out, const Mp4Movie& movie, const Mp4Track& track, uint32_t id)
{
    constexpr uint32_t kEnabledAndInMovie = 3;
    // An edit list fills the whole movie, so the track's header has to give that length too.
    const uint64_t duration = track.hasEdit ? movie.Duration() : movie.DurationOf(track);
    const TimeFields times(movie, duration);
    const CBox tkhd(out, "tkhd", times.wide, kEnabledAndInMovie);
    times.WriteDates(out).U32Be(id).Zeros(4);
    times.Write(out, duration).Zeros(12).U16Be(IsAudio(track) ? kFullVolume : 0).Zeros(2);
    // The size is in 16.16 fixed point: a width of 1920 is written as 0x07800000.
    WriteUnitMatrix(out).U32Be(track.width * kFixedOne).U32Be(track.height * kFixedOne);
}

void WriteEdit(CByteWriter& out, const Mp4Movie& movie, const Mp4Track& track)
{
    constexpr uint64_t kLongestNarrowMediaTime = INT32_MAX;
    // A first picture with a rendering offset is shown that much after the track's zero, so the
    // edit starts there and leaves no gap.
    const uint64_t mediaTime = (track.samples.empty() ? 0 : track.samples.front().renderingOffset) + track.editSkip;
    // The media time is signed, as -1 marks an empty edit, so the narrow form ends at INT32_MAX.
    // Passing UINT32_MAX as the duration selects the wide form.
    const TimeFields times(movie,
                           std::max(movie.Duration(), mediaTime > kLongestNarrowMediaTime ? uint64_t{UINT32_MAX} : 0));
    // The limit keeps the subtraction below from wrapping. In a movie of 10000 ticks, a delay of
    // 500 gives an empty edit of 500 and one of 9500 that plays.
    const uint64_t delay = std::min(track.editDelay, movie.Duration());
    const CBox edts(out, "edts");
    const CBox elst(out, "elst", times.wide, 0);
    out.U32Be(delay > 0 ? 2 : 1);
    if (delay > 0) {
        times.Write(out, delay);
        (times.wide ? out.U64Be(UINT64_MAX) : out.U32Be(UINT32_MAX)).U32Be(kFixedOne); // Nothing plays.
    }
    times.Write(out, movie.Duration() - delay);
    times.Write(out, mediaTime).U32Be(kFixedOne);
}

void WriteMediaHeaders(CByteWriter& out, const Mp4Movie& movie, const Mp4Track& track)
{
    {
        // "und" in five bits a letter, counted from 0x60: 21, 14 and 4.
        constexpr uint16_t kUndeterminedLanguage = 0x55C4;
        // Unlike the track header, this one counts in the track's own time scale.
        const TimeFields times(movie, track.Duration());
        const CBox mdhd(out, "mdhd", times.wide, 0);
        times.WriteDates(out).U32Be(track.timeScale);
        times.Write(out, track.Duration()).U16Be(kUndeterminedLanguage).Zeros(2);
    }
    const CBox hdlr(out, "hdlr", 0, 0);
    out.Zeros(4).Append(IsAudio(track) ? "soun" : "vide").Zeros(12).U8(0);
}

void WriteMediaInformation(CByteWriter& out, const Mp4Track& track)
{
    const CBox minf(out, "minf");
    if (IsAudio(track)) {
        const CBox smhd(out, "smhd", 0, 0);
        out.Zeros(4);
    } else {
        const CBox vmhd(out, "vmhd", 0, 1);
        out.Zeros(8);
    }
    {
        constexpr uint32_t kInThisFile = 1;
        const CBox dinf(out, "dinf");
        const CBox dref(out, "dref", 0, 0);
        out.U32Be(1);
        // With this flag the box carries no address.
        const CBox url(out, "url ", 0, kInThisFile);
    }
    WriteSampleTable(out, track);
}

void WriteTrack(CByteWriter& out, const Mp4Movie& movie, const Mp4Track& track, uint32_t id)
{
    const CBox trak(out, "trak");
    WriteTrackHeader(out, movie, track, id);
    if (track.hasEdit)
        WriteEdit(out, movie, track);
    {
        const CBox mdia(out, "mdia");
        WriteMediaHeaders(out, movie, track);
        WriteMediaInformation(out, track);
    }
    if (track.kind == Mp4Track::Kind::kH264 || track.kind == Mp4Track::Kind::kH265) {
        const CBox udta(out, "udta");
        const CBox emptyName(out, "name");
    }
}

} // namespace

uint64_t Mp4Track::Duration() const
{
    uint64_t total = 0;
    for (const Mp4Sample& sample : samples)
        total += sample.duration;
    return total;
}

// 1025 ticks at 8000 a second are 128.125 ms, which gives 129 in a movie scale of 1000. The
// track's time scale must not be 0; AddTrack sees to that.
uint64_t Mp4Movie::DurationOf(const Mp4Track& track) const
{
    // Rounded up, so that an edit of this length holds the track's last sample whole.
    return (track.Duration() * timeScale + track.timeScale - 1) / track.timeScale;
}

// The skip is in the track's time scale and the delay in the movie's. With 10000 ticks of movie
// time and 4000 skipped at 8000 a second, a movie at 1000 ends at 9500. A skip longer than the
// track leaves just the delay.
uint64_t Mp4Movie::EndOf(const Mp4Track& track) const
{
    const uint64_t duration = DurationOf(track);
    const uint64_t skipped = track.editSkip * timeScale / track.timeScale;
    return track.editDelay + duration - std::min(skipped, duration);
}

uint64_t Mp4Movie::Duration() const
{
    uint64_t longest = 0;
    for (const Mp4Track& track : tracks)
        longest = std::max(longest, EndOf(track));
    return longest;
}

Bytes BuildFileTypeBox(bool h265)
{
    CByteWriter out;
    {
        const CBox ftyp(out, "ftyp");
        out.Append("mp42").U32Be(h265 ? 1 : 0).Append(h265 ? "mp41mp42isom" : "mp42isom");
    }
    return out.Take();
}

// Both forms take 16 bytes. The short one is an empty "free" box and a plain header, so 1000 bytes
// of data give a size of 1008; in the long one, a size of 1 announces the 64-bit size behind the
// name.
Bytes BuildDataHeader(uint64_t dataSize)
{
    constexpr size_t kBoxHeaderSize = 8;
    CByteWriter out;
    if (dataSize + kBoxHeaderSize <= UINT32_MAX)
        return out.U32Be(kBoxHeaderSize).Append("free").U32Be(dataSize + kBoxHeaderSize).Append("mdat").Take();
    return out.U32Be(1).Append("mdat").U64Be(dataSize + kDataHeaderSize).Take();
}

Bytes BuildMovieBox(const Mp4Movie& movie)
{
    CByteWriter out;
    {
        const CBox moov(out, "moov");
        WriteMovieHeader(out, movie);
        WriteProfiles(out, movie);
        // Ids count from 1, as CMp4File::AddTrack hands them out.
        for (size_t i = 0; i < movie.tracks.size(); ++i)
            WriteTrack(out, movie, movie.tracks[i], i + 1);
    }
    return out.Take();
}

} // namespace Qiv::Media
