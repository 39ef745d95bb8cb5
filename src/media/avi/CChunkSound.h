#pragma once

#include "base/Bytes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace QivSdk::Model {

// Places an AVI's sound against its pictures. An AVI shows each picture at the chunk nearest its time, up to half a
// chunk early or late, in a pattern that the pictures' spacing makes: at 20 a second every other picture is half a
// chunk late, and how a run of them lies on the chunks is set where the run begins. So the sound of each run of
// evenly spaced pictures is put in the middle of its pictures' offsets, as the run's first pictures show them, which
// leaves it as close to the earliest picture as to the latest. Where a run needs its sound elsewhere than the run
// before, silence is put in, or sound left out, as the run begins. A block is given out once the pictures have told
// its run and where that run's sound goes, so what is written never depends on how sound and pictures were
// interleaved.
class CChunkSound {
public:
    void Clear();

    // The file's first picture, and the sound heard before it from `earlyFrom` on: the sound begins with the
    // picture, where its run puts it.
    void Start(uint64_t pts, uint64_t earlyFrom, Qiv::ByteView early, uint32_t rate, uint32_t bytesPerFrame);
    // Where pictures go: to the chunk nearest their time and this, in 30ths of a ms, where the last run placed put its
    // sound, so that one on the edge of a chunk stays on the side of its run's others.
    int64_t Bias() const;
    // Until its run is placed, a picture that would go `offset` from its time, away from where its run's pictures so
    // far went, goes a chunk later (1) or, where it can, earlier (-1) where that puts it with them, so that a run is
    // not parted by the edge of a chunk; 0 where it stays.
    int64_t Nudge(uint64_t pts, int64_t offset, bool earlier) const;
    // A picture as it was written, and how far its chunk lies from its time in 30ths of a ms, late above 0; `forced`
    // where it went to the chunk after the last picture's, later than where pictures go.
    void Picture(uint64_t pts, int64_t offset, bool forced);
    // A block of 16-bit PCM heard from `pts` on.
    void Sound(uint64_t pts, Qiv::ByteView pcm, uint32_t rate, uint32_t bytesPerFrame);

    // The blocks that can be written now, in order; with `all`, every block held, as the file closes.
    std::vector<Qiv::Bytes> Take(bool all);
    size_t HeldBytes() const { return m_heldBytes; }

private:
    struct Run {
        uint64_t after = 0; // The last picture of the run before; sound after it is of this run or a later one.
        uint64_t gap = 0;   // Between its first two pictures.
        uint64_t lastPts = 0;
        int pictures = 0;
        int weighed = 0; // Those that tell where it goes.
        int forced = 0;  // Those that went a chunk after the last, later than their time allows.
        int64_t earliest = 0;
        int64_t latest = 0;
        bool placed = false;
        bool first = false; // The file's first, whose sound begins with the file.
        double middle = 0;  // Where its sound goes after its pictures' times, in 30ths of a ms.
    };
    struct Block {
        uint64_t pts;
        Qiv::Bytes pcm;
    };

    bool BeginsRun(uint64_t pts) const;
    void Place(Run& run);
    size_t RunOf(uint64_t pts) const;

    std::deque<Run> m_runs;
    std::deque<Block> m_blocks;
    // Silence held back until the next block is given out: where a run's sound goes earlier than the run before's,
    // the frames to leave out come off it, where the camera was away, not off the front of the new run's sound, which
    // often begins with what was heard as it came back.
    std::optional<Qiv::Bytes> m_silence;
    size_t m_heldBytes = 0;
    uint32_t m_rate = 0;
    uint32_t m_bytesPerFrame = 0;
    int64_t m_shift = 0; // Where the sound given out lies, in frames after its pictures' times.
    int64_t m_owed = 0;  // Frames still to leave out of the next blocks.
    int64_t m_bias = 0;  // Where the last run placed put its sound, in 30ths of a ms.
};

} // namespace QivSdk::Model
