// What the live road notes of each record as it comes in, before any player's thread reads it.
#pragma once

#include "base/MediaRecord.h"
#include "media/codec/CRunningTime.h"
#include "qiv/types.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace Qiv::Live {

// A picture as it came in.
struct PictureArrival {
    uint64_t number = 0; // counted from 1 as the pictures come; 0 for none
    uint64_t stamp = 0;  // the camera's, or where a stamp a little before the picture before is taken to lie
    uint64_t clock = 0;  // which reading of the camera's clock stamps it, counted from 1 as the clock starts over
    uint64_t stepMs = 0; // how far it came after the picture before, on the same clock; 0 for the first
    int64_t cameUs = 0;  // when it came, on Qiv::Clock

    bool operator==(const PictureArrival&) const = default;
};

// Kept beside a record's header in the rings, so that what a player's track makes of a record depends only on what
// came before it, never on when the track's thread gets to it.
struct Arrival {
    int64_t cameUs = 0;  // when the record came, on Qiv::Clock
    uint64_t sounds = 0; // how many blocks of sound came before it, itself included
    // A picture's own; for a block of sound, the latest picture that came before it.
    PictureArrival picture;
};

// Notes each record as it comes. Any thread may call it: the records of one camera are noted in the order in which
// they are put.
class CArrivals {
public:
    Arrival Note(const QIVDEC_DATA& header);
    Arrival Note(const QIVDEC_DATA& header, int64_t cameUs);
    // How many blocks of sound have come.
    uint64_t Sounds() const;

private:
    mutable std::mutex m_mutex;
    // The rule by which a player's video track tells that the camera's clock started over.
    Media::CRunningTime m_time{31, 1000, 40, 40};
    uint64_t m_lastTime = 0;
    PictureArrival m_picture;
    uint64_t m_sounds = 0;
};

// A record in a ring: what was noted of it, then its header, then its data.
using RingHead = std::array<uint8_t, sizeof(Arrival) + sizeof(QIVDEC_DATA)>;
RingHead HeadOf(const Arrival& arrival, const QIVDEC_DATA& header);

struct ArrivedRecord {
    Arrival arrival;
    MediaRecord record;
};
// Nothing when `frame` is shorter than its header says.
std::optional<ArrivedRecord> ParseArrived(ByteView frame);

} // namespace Qiv::Live
