#pragma once

#include "base/CByteWriter.h"
#include "media/mp4/Movie.h"

namespace Qiv::Media {

// Writes the "stbl" box: how a track's samples are coded, when they are shown and where they lie.
void WriteSampleTable(CByteWriter& out, const Mp4Track& track);

} // namespace Qiv::Media
