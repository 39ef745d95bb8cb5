#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Qiv::Media {

// What a camera's stamps allow of its sound. A block's stamp is a bound, not a time: the camera's clock reads in steps,
// and a stamp is the start of the step in which the block's first sample was heard. So a block begins at its stamp or
// later, and before the next step. The step is learnt from the stamps themselves. Where it is coarser than a block,
// the bounds are narrowed by when the blocks came beside the pictures, whose stamps are to the ms: a camera sends a
// block once it has been heard, so a block that came soon after a picture cannot have been heard much later.
//
// A sound clock, the place where the sound given out so far ends, stays inside these bounds: silence where it falls
// behind, sound left out where it runs ahead (a sound clock that runs fast, sound that overlaps). The sound clock's
// own samples do not keep the stamps' time exactly, so each block is judged afresh.
//
// Stamps are in ms of the camera's clock, arrivals in ms of a local clock, and places in samples of the sound on the
// stamps' clock (a stamp of s ms is sample s * rate / 1000). It has no clock of its own and no thread.
class CSoundClock {
public:
    // Where a block may begin, both ends included.
    struct Bounds {
        int64_t earliest = 0;
        int64_t latest = 0;
    };

    // What keeps a sound clock inside a block's bounds: silence before the block, or samples left out of its front.
    struct Keeping {
        int64_t silence = 0;
        int64_t cut = 0;
    };

    // A block that came after the one asked of, of the same run as far as its stamps and its coming tell.
    struct Upcoming {
        int64_t samples;
        int64_t arrivalMs;
        int64_t stampAfter = 0; // Its stamp, in ms after the stamp of the block asked of.
    };
    // A picture that came after the one the clock was told of last, read ahead of its turn.
    struct PictureAhead {
        uint64_t stamp;
        int64_t arrivalMs;
    };
    // The blocks of a run whose coming shows whether its stamps are coarse, where their steps cannot.
    static constexpr size_t kBlocksToJudge = 12;
    // What followed a block that begins a step of coarse stamps, as the link handed them over with it: the blocks of
    // its step, up to the first of the next step by `step` ms, last `samples` with it; its frame lasts `firstFrame`,
    // and the last frame before the next step `lastFrame`.
    struct ToNextStep {
        uint64_t step;
        int64_t samples;
        int64_t firstFrame;
        int64_t lastFrame;
    };

    explicit CSoundClock(uint32_t sampleRate = 8000);

    // A picture stamped `stamp` came at `arrivalMs`. Pictures tell how long the link takes.
    void Picture(uint64_t stamp, int64_t arrivalMs);

    // A block of `samples` samples stamped `stamp` came at `arrivalMs`: what is learnt from it, and where it may
    // begin. Without an arrival, the stamps alone bound it.
    // `split` marks a block cut from a longer frame. `cameWithNext` marks one that the next block came within a ms of,
    // and `nextSamples` tells how long that one is, when known. `ahead` are the blocks that followed it in its run, as
    // far as they are known: the soonest of them bounds it too. `toNextStep` tells what came with it up to the next
    // step, where it begins a step. `runLater` tells how much later than its stamp the stamps of the blocks that
    // followed it in its run let it begin, as they go on from it, and `runBefore` how much later at the most, where one
    // of them is stamped in a later step than the block before it. `picturesAhead` came after the last picture told, in
    // the order they came: those of its link show the link's delay before they are told, while few pictures of it have
    // been. `frameCameWithNext` marks a block that begins a frame the SDK cut, whose next frame came within a ms of it.
    // `comingAhead`, where it is longer than `ahead`, begins with them and goes on to blocks of its run that came
    // later: the soonest of them all bounds it by their coming, but their stamps do not.
    Bounds Block(uint64_t stamp, int64_t samples, std::optional<int64_t> arrivalMs = std::nullopt, bool split = false,
                 bool cameWithNext = false, int64_t nextSamples = 0, std::span<const Upcoming> ahead = {},
                 std::optional<ToNextStep> toNextStep = std::nullopt, int64_t runLater = 0,
                 std::optional<int64_t> runBefore = std::nullopt, std::span<const PictureAhead> picturesAhead = {},
                 bool frameCameWithNext = false, std::span<const Upcoming> comingAhead = {});

    // How a sound clock that stands at `clock` keeps inside `bounds`.
    static Keeping Keep(int64_t clock, const Bounds& bounds);

    // The camera's clock was set again: what was learnt of the link and of the last block's bounds no longer holds.
    // The step does, and so does the length of its coder's frames: they are the camera's.
    void Restart();

    // The step of the stamps' clock, in ms: 1 for stamps to the ms, 0 while coarse stamps have not yet shown it.
    uint64_t Step() const { return m_step; }
    // Where a step begins: the last block's stamp, modulo the step.
    uint64_t Phase() const { return m_step > 1 ? m_lastStamp.value_or(0) % m_step : 0; }
    // Whether the last block began a run of its own: the first after a break in the sound or a clock set again.
    bool BeganRun() const { return m_place == m_lastSamples; }
    // Whether the last block was placed by the least length that a frame the SDK cut can have, its own not yet known:
    // it began there or earlier. The rest of the frame is placed as its first block was.
    bool IsLengthGuessed() const { return m_lengthGuessed; }
    // Where the last block began a run within what the link held, placed by the blocks that went on into the next
    // step: the length of its frame, since sound is lost in whole frames. 0 for any other block.
    int64_t FrameAfterLoss() const { return m_frameAfterLoss; }
    // Whether the last block came as the link handed over what it held.
    bool LastBlockCameHeld() const { return m_lastBlockHeld; }
    // Whether the last block began a run after sound was lost on the clock of the block before: its stamp went on
    // from that block's by no more than a few seconds, over which the camera's sound clock keeps time with its stamps.
    bool LostOnItsClock() const { return m_lostOnItsClock; }
    // Whether the stamps have shown their step yet.
    bool IsStepKnown() const { return m_stepKnown; }
    // The coarsest step the stamps may have, in ms, while they have not shown it: what all their steps so far have in
    // common, and a second at most.
    int64_t CoarsestStep() const;
    // The step, in ms, that the stamps show once a block stamped `stamp` is told: where they have shown themselves
    // coarse but not yet by how much, what their steps have in common with the step to it. 0 while it stays unknown.
    uint64_t StepShownBy(uint64_t stamp) const;
    bool IsCoarse() const { return m_step != 1 || m_laterThanStamps; }
    // How many blocks after a block stamped `stamp` of `samples` that came at `arrivalMs` its bounds wait for, when
    // `runSoFar` blocks of its run have come before it: stamps that step with their blocks may show coarse by when the
    // blocks come, once that many have.
    size_t BlocksToJudge(size_t runSoFar, uint64_t stamp, int64_t samples, int64_t arrivalMs) const;
    // Whether the latest pictures came much closer together than their stamps: the link held them, and hands them
    // over as fast as it can. Until it has caught up, when a frame came tells nothing of when it was sent.
    bool HandsOverHeldFrames() const;
    // Whether a frame that came at `arrivalMs` came as the link handed over what it held: while the pictures showed it
    // doing so, whatever the pictures that came after it show.
    bool CameHeld(std::optional<int64_t> arrivalMs) const;
    // Whether a block of `samples` that the next block came within a ms of came as the link handed over what it held:
    // for a frame that the SDK cut, whether the next frame came with it.
    bool HandedOverAtOnce(int64_t samples, bool split, bool cameWithNext, int64_t nextSamples,
                          bool frameCameWithNext) const;
    // Whether the last picture came much later than the one before, its stamp going on: the link held it, or its clock
    // was set back by about the time it was away, as the next picture tells.
    bool PictureCameLate() const { return m_delayJump.has_value(); }
    // Whether too few pictures of the link have been told to show how much it varies, as a new clock's first pictures.
    bool LinkShownByFew() const;
    // Whether the last picture came with those that the link hands over, and is of their clock.
    bool PictureCameHeld() const { return m_pictureCameHeld; }
    // The last picture, taken for the first of a clock set again, came held with sound of the last picture's clock,
    // before any block was bounded after it: the link held it, its stamp on by the time that the pictures lost
    // meanwhile took. It is taken again so, as one that came much later than the one before.
    void LastPictureCameHeld();

    // How many of the blocks read after one of `samples` samples, in its run, came before sound lost among them, as
    // their stamps show: a block stamped later than its place in the run allows, by more than a step, follows a loss.
    size_t UntilALoss(int64_t samples, std::span<const Upcoming> ahead) const;

    // Any stamp, however wild, gives a place that sums of places and lengths cannot overflow.
    int64_t ToSamples(int64_t ms) const
    {
        constexpr __int128 kFarthest = INT64_MAX / 4;
        return static_cast<int64_t>(std::clamp(static_cast<__int128>(ms) * m_rate / 1000, -kFarthest, kFarthest));
    }

private:
    struct Envelope {
        int64_t latestLessPlace; // When its block came less its length, and less its place in the run.
        bool behindAPicture;     // Its block was sent just after a picture, as its stamp to the ms tells.
        int64_t arrivalMs;
    };

    static constexpr size_t kEvidence = 4; // Blocks in a row that show the stamps coarse.

    struct LastBlock {
        uint64_t stamp;
        int64_t samples;
        bool split;
    };

    Bounds Narrowed(Bounds bounds, int64_t latest) const;
    void LearnRunsStamps(int64_t from);
    bool BeyondTheRunsStamps(int64_t from) const;
    int64_t LeastDelay() const;
    void LearnPicturesAhead(std::span<const PictureAhead> pictures);
    void HeldByThePicturesAhead(std::span<const PictureAhead> pictures);
    std::vector<int64_t> DelaysToPlaceBy() const;
    int64_t LinkSpread() const;
    int64_t FreeLinkSpread() const;
    bool FarLaterThanStamp(int64_t from, int64_t samples, int64_t latest, int64_t arrivalMs) const;
    bool SentBehindAPicture(uint64_t stamp, int64_t samples) const;
    std::optional<int64_t> SentAfterAPicture(int64_t samples, bool split, std::optional<int64_t> arrivalMs) const;
    bool CameTooSoonForALoss(int64_t samples, bool split, std::optional<int64_t> arrivalMs) const;
    int64_t SoonestBeyondLeast(int64_t spread) const;
    int64_t DrawsOfTheLink() const;

    void LearnStep(uint64_t stamp);
    std::optional<int64_t> LatestByTheFreeAhead(int64_t samples, std::span<const Upcoming> ahead, bool cut = false);
    Bounds ByTheStampsAhead(Bounds bounds, int64_t from, int64_t samples, std::span<const Upcoming> ahead) const;
    Bounds ByTheFramesAhead(Bounds bounds, int64_t from, int64_t samples, std::span<const Upcoming> ahead) const;
    std::optional<int64_t> LatestByArrival(uint64_t stamp, int64_t samples, std::optional<int64_t> arrivalMs,
                                           std::span<const Upcoming> ahead = {});

    int64_t m_rate;
    uint64_t m_step = 1;
    bool m_stepKnown = false;
    uint64_t m_gcd = 0;       // Of the steps between stamps in a row.
    int m_stampsShared = 0;   // Times two blocks in a row had one stamp.
    int m_stampsDisagree = 0; // Times stamps in a row were apart by other than their block's length.
    std::optional<uint64_t> m_lastStamp;
    int64_t m_lastSamples = 0;
    int64_t m_samplesSinceStamp = 0; // Of the blocks since the last stamp learnt from.
    std::optional<Bounds> m_lastBounds;
    std::optional<LastBlock> m_lastBlock;
    std::optional<int64_t> m_lastArrival;
    struct LastPicture {
        uint64_t stamp;
        int64_t step; // From the picture before.
        int64_t arrival;
    };
    std::optional<LastPicture> m_lastPicture;
    struct DelayJump {
        uint64_t stamp;
        int64_t delay;
        int64_t arrival;
    };
    std::optional<DelayJump> m_delayJump; // The last picture came much later than the one before, its stamp going on.
    struct SinceJump {
        int64_t mostBefore; // Of the delays before the picture whose stamp did not go on.
        int64_t least;      // Of that picture's and those after it.
        size_t pictures = 1;
    };
    std::optional<SinceJump> m_sinceJump;
    void SetALittleBack(bool stampsGoOn, const std::optional<LastPicture>& previous, int64_t delay);
    bool m_holding = false; // Since such a picture, the pictures have come at once: the link hands over what it held.
    struct HandOver {
        int64_t from, until; // When the first and the last picture that showed it came, in ms.
    };
    std::optional<HandOver> m_handOver; // The last handover.
    bool m_pictureHandedOver = false;   // The last picture showed the link handing over.
    bool m_pictureCameHeld = false;
    // Two pictures in a row have come about as far apart as their stamps: the link has been seen going. Until then
    // every picture may have come held, each less late after its stamp than the one before.
    bool m_linkWentFree = false;
    std::deque<int64_t> m_recentArrivals; // Of the last few pictures, in ms.
    std::deque<uint64_t> m_pictureStamps; // Of the pictures whose delays the link's are.
    // The least delay of the pictures before they showed the clock set again.
    std::optional<int64_t> m_clockBefore;
    // As it was before the last picture, when that was taken for a clock set again, its stamp on from the last and
    // its delay longer: a link that held it, and lost the pictures between, does the same.
    std::shared_ptr<const CSoundClock> m_beforeNewClock;
    bool m_takeAsHeld = false;
    std::optional<int64_t> m_spreadBefore; // How much the link varied then, once a few pictures had shown it.
    bool m_lastBlockSplit = false;
    bool m_handedOverAlone = false; // The last block came as the link handed over what it held, no picture showing it.
    bool m_unseenHandOver = false;  // Since a block that came late, the blocks have come at once.
    bool m_lengthGuessed = false;
    int64_t m_frameSamples = 0;          // Of the blocks cut so far from the frame that the last block is of.
    int64_t m_lastFrameSamples = 0;      // Of the frame before, when it was cut too.
    std::deque<int64_t> m_linkDelays;    // Of the latest pictures: arrival less stamp, in ms.
    std::deque<int64_t> m_freeDelays;    // Of those that came as the link went, not as it handed over what it held.
    std::deque<Envelope> m_envelope;     // Of the latest blocks of this run.
    size_t m_blocksAhead = 0;            // Of the blocks that followed the last one, those that bounded it too.
    size_t m_aheadBehindAPicture = 0;    // Of those, the ones sent just after a picture.
    std::deque<int64_t> m_orderBounds;   // Of the latest blocks of this run: where the pictures before let it begin.
    std::deque<Bounds> m_runStamps;      // Of the latest blocks of this run: where their stamps let the run begin.
    uint64_t m_runStampsStep = 0;        // The step that those stamps were read by.
    int64_t m_likeliest = 0;             // Where the last block most likely began, as its run's coming tells.
    int64_t m_place = 0;                 // Samples of this run's blocks so far.
    bool m_runPlacedByItsComing = false; // A block of this run was placed by its coming.
    bool m_placedByFew = false;          // This run began before the stamps showed their step.
    int m_sentAsBegun = 0;               // Blocks that came before they can have been heard.
    bool m_laterThanStamps = false;      // Blocks came later than stamps to the ms allow.
    bool m_coarseByOrder = false;        // A picture that came before a block showed stamps that step with it coarse.
    bool m_placedLater = false;          // A block of this run lay later than its stamp by more than the link varies.
    bool m_placedInStep = false;         // A block of this run lay later than stamps to the ms allow, within a step.
    size_t m_contrary = 0;               // Blocks in a row that came so.

    // Where the stamps of the blocks that followed this run's first block, before the step was known, let it begin.
    std::optional<int64_t> m_runBegan;
    // Of the pictures read ahead, those of the link after the last picture told.
    std::deque<PictureAhead> m_picturesAhead;
    std::optional<int64_t> m_leastAhead; // The least delay of the pictures read ahead that came as the link went.
    std::optional<int64_t> m_heldUntil;  // What came up to then was held, as the pictures read ahead showed.

    // Where sound was lost within what a link held.
    std::optional<uint64_t> m_stepStamp; // Of the first block of the last block's step.
    int64_t m_samplesOfStep = 0;         // Of the blocks of that step so far.
    int64_t m_frameAfterLoss = 0;
    bool m_lastBlockHeld = false;
    bool m_lostOnItsClock = false;
};

} // namespace Qiv::Media
