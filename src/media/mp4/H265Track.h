/* H.265 tracks of an MP4 file, for C callers. Every function does nothing for a null handle. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* MP4FileHandle; /* A Qiv::Media::CMp4File. */
typedef uint32_t MP4TrackId;

/* Adds an "hvc1" track. Returns its id, or 0. */
MP4TrackId MP4AddH265VideoTrack(MP4FileHandle file, uint32_t timeScale, uint64_t sampleDuration, uint16_t width,
                                uint16_t height);

/* Each adds one NAL unit, given without start code, to the track's "hvcC" box. Other tracks are left alone. */
void MP4AddH265VPS(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length);
void MP4AddH265SPS(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length);
void MP4AddH265PPS(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length);
void MP4AddH265SEI(MP4FileHandle file, MP4TrackId track, const uint8_t* unit, uint16_t length);

#ifdef __cplusplus
}
#endif
