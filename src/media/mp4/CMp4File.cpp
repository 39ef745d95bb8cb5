/*
 * Lays a file out as a fixed head, the samples in the order of writing, and the movie box. Samples
 * go to disk at once, while their offsets, sizes and durations stay in memory as tracks until the
 * close builds the box from them. The close also fills in the size of the data, which the head
 * could not know.
 */
#include "media/mp4/CMp4File.h"

#include "base/CByteWriter.h"
#include "base/File.h"
#include "media/codec/AnnexB.h"

#include <fcntl.h>

#include <algorithm>
#include <ctime>

namespace Qiv::Media {
namespace {

// 66 years with 17 leap days are 24107 days of 86400 seconds.
constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;

// Readers take larger durations for negative ones.
constexpr uint64_t kMaxDuration = INT32_MAX;

} // namespace

std::unique_ptr<CMp4File> CMp4File::Create(const char* path, uint32_t timeScale, bool h265)
{
    if (!path || timeScale == 0)
        return nullptr;
    std::unique_ptr<CMp4File> file(new CMp4File);
    file->m_file.Reset(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    // The data header is written for no data at first. It takes the same room for every size, so
    // WriteMovie can replace it in place.
    const Bytes head = CByteWriter().Append(BuildFileTypeBox(h265)).Append(BuildDataHeader(0)).Take();
    if (!file->m_file || !WriteAt(file->m_file.Get(), 0, {head}))
        return nullptr;
    file->m_dataStart = file->m_end = head.size();
    file->m_movie.timeScale = timeScale;
    file->m_movie.creationTime = std::time(nullptr) + kSecondsFrom1904To1970;
    return file;
}

CMp4File::TrackId CMp4File::AddTrack(Mp4Track track)
{
    if (track.timeScale == 0)
        return 0;
    m_movie.tracks.push_back(std::move(track));
    return m_movie.tracks.size();
}

CMp4File::TrackId CMp4File::AddH265VideoTrack(uint32_t timeScale, uint64_t sampleDuration, uint16_t width,
                                              uint16_t height)
{
    return AddTrack({Mp4Track::Kind::kH265, timeScale, static_cast<uint32_t>(std::min(sampleDuration, kMaxDuration)),
                     width, height});
}

bool CMp4File::AddH265VPS(TrackId track, ByteView unit)
{
    return AddHvcRow(track, H265::kVps, unit);
}

bool CMp4File::AddH265SPS(TrackId track, ByteView unit)
{
    return AddHvcRow(track, H265::kSps, unit);
}

bool CMp4File::AddH265PPS(TrackId track, ByteView unit)
{
    return AddHvcRow(track, H265::kPps, unit);
}

bool CMp4File::AddH265SEI(TrackId track, ByteView unit)
{
    return AddHvcRow(track, H265::kPrefixSei, unit);
}

bool CMp4File::AddHvcRow(TrackId track, uint8_t nalType, ByteView unit)
{
    Mp4Track* found = Find(track);
    // One byte counts the arrays and two bytes hold a unit's length, so a 256th array and a unit
    // of 65536 bytes are refused.
    if (!found || found->kind != Mp4Track::Kind::kH265 || found->hvcRows.size() == UINT8_MAX ||
        unit.size() > UINT16_MAX)
        return false;
    found->hvcRows.push_back({nalType, ToBytes(unit)});
    return true;
}

bool CMp4File::WriteSample(TrackId track, ByteView data, bool sync, uint32_t renderingOffset)
{
    Mp4Track* found = Find(track);
    if (!found || data.size() > UINT32_MAX || !WriteAt(m_file.Get(), m_end, {data}))
        return false;
    // Noted only after the bytes are written. When the write fails, `m_end` stays, and the next
    // sample goes over whatever was left there.
    found->samples.push_back(
        {m_end, static_cast<uint32_t>(data.size()), found->defaultDuration, renderingOffset, sync});
    m_end += data.size();
    return true;
}

void CMp4File::SetDurationBeforeLast(TrackId track, uint64_t duration)
{
    if (Mp4Track* found = Find(track); found && found->samples.size() >= 2)
        found->samples.end()[-2].duration = std::min(duration, kMaxDuration);
}

void CMp4File::AddTrackEdit(TrackId track, int64_t start)
{
    Mp4Track* found = Find(track);
    if (!found)
        return;
    found->hasEdit = true;
    // Negated as an unsigned number, since the lowest int64_t has no positive counterpart. The
    // delay stays in the movie's time scale, but the skip is converted to the track's: a start of
    // -500 at 1000 ticks a second skips 4000 ticks of a track at 8000.
    const uint64_t distance = start < 0 ? 0 - static_cast<uint64_t>(start) : start;
    found->editDelay = start > 0 ? distance : 0;
    found->editSkip = start < 0 ? distance * found->timeScale / m_movie.timeScale : 0;
}

bool CMp4File::Close()
{
    const Bytes movie = BuildMovieBox(m_movie);
    const bool isWhole = WriteMovie(movie);
    if (!isWhole) {
        // On a full disk, the last samples' room is the only room there is. Twice the size is a safe bound for the
        // shorter movie's box.
        DropSamplesBeyond(m_end - std::min<uint64_t>(2 * movie.size(), m_end - m_dataStart));
        // The result is not needed: samples are lost, so Close returns false either way.
        WriteMovie(BuildMovieBox(m_movie));
    }
    return ::close(m_file.Release()) == 0 && isWhole;
}

// The truncation removes what a failed write may have left behind the last sample.
bool CMp4File::WriteMovie(ByteView movie)
{
    return WriteAt(m_file.Get(), m_dataStart - kDataHeaderSize, {BuildDataHeader(m_end - m_dataStart)}) &&
           WriteAt(m_file.Get(), m_end, {movie}) && ::ftruncate(m_file.Get(), m_end + movie.size()) == 0;
}

void CMp4File::DropSamplesBeyond(uint64_t end)
{
    // A sample that crosses `end` goes as well: for an end of 1000, one of 200 bytes at 900 is
    // dropped, and one that ends at 1000 stays.
    for (Mp4Track& track : m_movie.tracks)
        std::erase_if(track.samples, [end](const Mp4Sample& sample) { return sample.offset + sample.size > end; });
    m_end = end;
}

Mp4Track* CMp4File::Find(TrackId track)
{
    return track >= 1 && track <= m_movie.tracks.size() ? &m_movie.tracks[track - 1] : nullptr;
}

} // namespace Qiv::Media
