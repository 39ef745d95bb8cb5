#pragma once

#include "media/codec/AnnexB.h"

namespace Qiv::Media {

// The AVC decoder configuration record (the body of an MP4 "avcC" box and of an FLV sequence header) for one SPS,
// one PPS and four-byte unit lengths. Empty when a set is missing or has a length that the record cannot describe.
Bytes BuildAvcConfig(NalUnit sps, NalUnit pps);

} // namespace Qiv::Media
