#pragma once

#include "base/Clock.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace Qiv::Live {

// What the camera has put for the players so far, in bytes of what a player of each track is sent.
struct Offered {
    // Sound is sent as AAC at 48 kbit/s, made of PCM that comes at 128 kbit/s.
    static constexpr uint64_t kSoundSentPer = 3;
    static constexpr uint64_t kSoundPutPer = 8;

    void PutVideo(uint64_t bytes) { video.fetch_add(bytes, std::memory_order_relaxed); }
    void PutSound(uint64_t bytes) { sound.fetch_add(bytes * kSoundSentPer / kSoundPutPer, std::memory_order_relaxed); }
    uint64_t Video() const { return video.load(std::memory_order_relaxed); }
    uint64_t Sound() const { return sound.load(std::memory_order_relaxed); }

    std::atomic<uint64_t> video = 0;
    std::atomic<uint64_t> sound = 0;
};

// Tells, from what a player's connection took, when the player counts as one that takes nothing, so that its place
// goes to another. The system itself ends a connection that takes no byte of what waits for it for kSpan; the judge
// looks at what the system cannot tell. Over any kSpan of the connection, a player is judged to take nothing when:
// - its connection took no byte while something waited for it;
// - it took less than a tenth of what the camera put for it while its backlog grew: all along, the stream had more to
//   send than the connection had room for;
// - or, while its stream has not begun, the camera put nothing for its stream's tracks but did put for the others: the
//   sound-only stream of a camera without sound has nothing to send.
// A stream that has begun and whose camera puts nothing, as in an outage, is sat through, and so is a player that
// takes all it is sent, however little that is. The span is the connection's: a further request, for a stream or
// anything else, starts nothing over.
class CStallJudge {
public:
    static constexpr Clock::duration kSpan = std::chrono::seconds(5);
    // How often the connection is looked at while something waits for the player, which is how much later than kSpan
    // a verdict may come, and while nothing does: a player that has taken all it was sent is looked at less often.
    static constexpr Clock::duration kEvery = std::chrono::milliseconds(250);
    static constexpr Clock::duration kCalm = std::chrono::seconds(1);

    struct Sample {
        Deadline at;
        uint64_t taken = 0;   // bytes the connection's far end has acknowledged
        uint64_t waiting = 0; // bytes that wait in the system for it to take them
        uint64_t ours = 0;    // bytes the camera put for the tracks of the streams that the connection was sent
        uint64_t others = 0;  // and for the other tracks, both counted from the connection's start
        bool begun = false;   // whether a tag of the stream that is sent now has gone out
        uint64_t waits = 0;   // sends so far that found no room and waited
        bool waitsNow = false;
    };

    // The connection's first stream starts.
    void Start(const Sample& first);
    // When the next sample is due, or kNever while no stream is judged.
    Deadline Next() const;
    // Takes a sample; true when the player is judged to take nothing.
    bool TakesNothing(const Sample& now);

private:
    // Whether, between each two samples, a send waited for room.
    bool BackloggedThroughout() const;

    std::deque<Sample> m_samples; // the first at least kSpan before the last
};

} // namespace Qiv::Live
