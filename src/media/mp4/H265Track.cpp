/*
 * Passes C calls on to the CMp4File behind the handle. Exceptions stop here, because they must not
 * run through C callers; they are logged, and the caller gets 0 or no sign at all. The four
 * functions for NAL units differ only in the member function they hand to AddRow.
 */
#include "media/mp4/H265Track.h"

#include "base/CQivLog.h"
#include "media/mp4/CMp4File.h"

using Qiv::Media::CMp4File;

namespace {

using RowAdder = bool (CMp4File::*)(CMp4File::TrackId, Qiv::ByteView);

// `name` is the `__func__` of the C function, so the log shows which one was called. A unit that
// the file refuses is not logged.
void AddRow(const char* name, RowAdder add, MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length)
{
    try {
        if (file && unit)
            (static_cast<CMp4File*>(file)->*add)(track, {unit, length});
    } catch (const std::exception&) {
        QIV_LOG_ERROR("%s: failed", name);
    }
}

} // namespace

MP4TrackId MP4AddH265VideoTrack(MP4FileHandle file, uint32_t timeScale, uint64_t sampleDuration, uint16_t width,
                                uint16_t height)
{
    try {
        // 0 also comes back for a time scale of 0, which AddTrack turns down.
        return file ? static_cast<CMp4File*>(file)->AddH265VideoTrack(timeScale, sampleDuration, width, height) : 0;
    } catch (const std::exception&) {
        QIV_LOG_ERROR("%s: failed", __func__);
        return 0;
    }
}

void MP4AddH265VPS(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length)
{
    AddRow(__func__, &CMp4File::AddH265VPS, file, track, unit, length);
}

void MP4AddH265SPS(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length)
{
    AddRow(__func__, &CMp4File::AddH265SPS, file, track, unit, length);
}

void MP4AddH265PPS(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length)
{
    AddRow(__func__, &CMp4File::AddH265PPS, file, track, unit, length);
}

void MP4AddH265SEI(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length)
{
    AddRow(__func__, &CMp4File::AddH265SEI, file, track, unit, length);
}
