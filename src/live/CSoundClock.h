#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace Qiv::Live {

// Where a camera's sound was heard. A stamp is a bound, not a time: the camera's clock read when the block began,
// rounded down to its step, so the block was heard at the stamp or up to a step after. The step and its phase are
// learnt from the stamps themselves. A camera sends a block once it has been heard, so a block that comes after a
// picture ended after that picture was taken, and before the next one was; where the stamps are coarser than a
// block, that bounds it more closely. How long after that picture a block came tells when it ended more closely
// still, to the records' jitter, where they come steadily.
//
// The sound of a stretch, which one reading of the camera's clock stamps, follows on sample by sample, but the
// camera's sound clock may run a little fast or slow against its stamps. So the bounds of the last seconds of blocks
// are met, and the stretch's sound is taken to begin midway between the closest of them.
class CSoundClock {
public:
    // A block: its stamp, where it begins in the stretch's sound (ms of samples since the stretch's first), its
    // length in ms, and the stamp of the latest picture of the same clock that came before it, if any.
    struct Block {
        uint64_t stamp = 0;
        double sinceStartMs = 0;
        double lengthMs = 0;
        std::optional<uint64_t> pictureStamp;
        uint64_t pictureStepMs = 0;               // since the picture before it, if known
        std::optional<double> cameAfterPictureMs; // how long after that picture the block came
    };

    // A new stretch begins with this stamp. The step learnt stays: it is the camera's.
    void Begin(uint64_t firstStamp);
    // Learns from the block, and gives when the stretch's sound began, in ms after its first stamp. Nothing when
    // the block cannot be of the stretch: its stamp is too far from it.
    std::optional<double> Add(const Block& block);
    // Whether the last block's bounds left those before: the sound moved against its stamps, by a gap or a new
    // clock, and what was learnt of the stretch before no longer holds.
    bool Broke() const { return m_broke; }

    uint64_t FirstStamp() const { return m_firstStamp; }
    // Whether the stamps are rounded to a step: the camera's, so it holds for every stretch after.
    bool Coarse() const { return m_coarse; }
    // Whether the stamps themselves showed it, rather than the pictures, which tell it only as well as the threads can.
    bool CoarseByStamps() const { return m_coarse && !m_coarseByPictures; }
    // Whether the bounds put the stretch closely yet.
    bool Known() const { return m_known; }

private:
    // Bounds on when the stretch began, in ms after its first stamp, as one block gives them.
    struct Bound {
        double sinceStartMs = 0;
        double byStamp = 0; // it began at this or up to a step later
        // The block ended after the picture that came before it was taken, and before the next that came.
        double endedMs = 0;
        std::optional<double> pictureMs;
        std::optional<double> nextPictureMs;
        // Where the stretch began if the block ended as it came, and the picture was taken as it came.
        std::optional<double> byArrival;
    };
    struct Interval {
        double low;
        double high;
    };

    void LeaveOutBurst(Bound& bound);
    void NotePictureStep(uint64_t stepMs);
    double PictureInterval() const;
    // How long after its stamp a block may have begun.
    double Step() const;
    Interval ByStamps() const;
    std::optional<Interval> ByPictures() const;
    std::optional<Interval> ByArrivals(size_t least = 1) const;
    bool ShownFine() const;
    double Estimate();

    uint64_t m_firstStamp = 0;
    std::deque<Bound> m_bounds;
    std::optional<uint64_t> m_lastStamp;
    double m_lastSinceStartMs = 0;
    bool m_coarse = false;
    bool m_coarseByPictures = false;
    uint64_t m_commonStepMs = 0; // what all the stamps' steps are a multiple of
    uint64_t m_stepMs = 0;
    int m_movesOnStep = 0; // moves of the stamps by multiples of the step since it was last made finer
    int m_stepsLikeSound = 0;
    int m_stepsUnlikeSound = 0; // 0 while the stamps have not yet moved on: the step is at least what they spanned
    std::deque<double> m_pictureSteps;
    std::optional<double> m_lastPictureMs; // that the block before came beside, and where the first beside it ended
    double m_lastEndedMs = 0;
    std::optional<uint64_t> m_stalePicture; // of a reading of the clock before the sound's
    std::optional<double> m_lateArrival;    // where the block before, come late, put the stretch's beginning
    bool m_broke = false;
    bool m_known = false;
};

// `a - b` in ms for two of a camera's stamps, or nothing when they lie too far apart to compare. Stamps that fit in
// 32 bits may have wrapped between the two.
std::optional<int64_t> StampsApart(uint64_t a, uint64_t b);

} // namespace Qiv::Live
