// What an MP4 file says about its first video and first audio track. The player itself needs none of this.
#pragma once

#include "media/decode/CMp4Reader.h"

#include <optional>

namespace QivSdk::Model {

// From the body of a "moov" box, which may come from any file: the AMR mode set of the track with that index, if
// it is an AMR track, and the movie's video profile level, 0 where it names none.
std::optional<uint16_t> AmrModeSet(Qiv::ByteView movie, int trackIndex);
int VideoProfileLevel(Qiv::ByteView movie);

// The audio decoder's configuration: AAC's AudioSpecificConfig, or AMR's mode set with its low byte first.
// 0, or -1 for any other kind of track.
int GetAudioStreamHeader(Qiv::Media::CMp4Reader& file, Qiv::Bytes& header);

// The video profile level is the whole movie's, and 0 where it names none. Returns 0.
int GetVideoProfileAndSize(Qiv::Media::CMp4Reader& file, int& profile, int& width, int& height);

} // namespace QivSdk::Model
