#include "media/CSoundClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>

namespace Qiv::Media {
namespace {

// Stamps are taken modulo 2^52, so that no difference or sum of them and of the times frames came overflows, whatever
// a peer sends.
constexpr uint64_t kStampMask = (uint64_t{1} << 52) - 1;
constexpr size_t kPicturesKept = 50; // Two seconds of pictures: among them, one that came without delay.
constexpr size_t kBlocksKept = 64;   // Seconds of sound, over which a sound clock off its stamps moves a ms at most.
// A picture whose delay changes this much is of a clock set again, or came after the link stalled.
constexpr int64_t kNewLinkMs = 100;
constexpr size_t kRecentPictures = 10;
constexpr int kSentAsBegunToDoubt = 3;
constexpr int64_t kStepsAlikeMs = 15;
constexpr size_t kPicturesToGuess = 3; // The link as this many pictures show it tells a picture of another clock.
// Before the step is known, the link as this many pictures of its clock show it places a block: a new clock's sound
// that begins with its pictures comes before the third of them, and at its stamp to the ms it would lie as far before
// it was heard as the stamp's step allows.
constexpr size_t kPicturesToPlace = 2;
// The spread of this many pictures' delays shows the link's well enough that a run bounded by more blocks than there
// are pictures is placed after the latest its coming allows: the least of the pictures' delays lies above the link's.
constexpr size_t kPicturesToPlaceLater = 5;
// Before that, a block that came this much later than a stamp to the ms allows, more than a link varies from one
// frame to the next, is stamped coarsely. When it came within its length and as much of the last picture, no camera
// can have been set again in between: that picture alone places it better than its stamp.
constexpr int64_t kFarLaterMs = 50;
constexpr int64_t kClockSetBackMs = 25;
constexpr int64_t kLongestPictureStepMs = 1000; // A camera takes a picture a second at the least.
// Pictures whose delays fall by more than this, coming faster than they were taken, were held by the link: more than
// its delay varies from one frame to the next.
constexpr int64_t kHeldMs = 50;
// How far a block may lie from what its coming tells: the link's delay varies this much between the least of its
// pictures and the least of its blocks.
constexpr int64_t kArrivalSlackMs = 3;
// A block's coming says nothing when it is this much later than its stamp allows, or earlier: it is of a clock the
// pictures do not share, or the link stalled.
constexpr int64_t kArrivalDoubtMs = 3000;
// Stamps to the ms, floored or rounded, step by their blocks' lengths to within a ms: stamps this little apart from
// them are stamps to the ms, and stamps farther apart tell of a coarser step.
constexpr int64_t kRoundingMs = 1;
constexpr int64_t kSdkBlockMs = 60; // The SDK cuts a long frame into blocks of this length and the rest.
constexpr int kCoarseEvidence = 3;
// No camera's clock reads in steps coarser than this: stamps farther apart than it and their blocks are across a break.
constexpr int64_t kCoarsestStepMs = 1000;
// Blocks that come this much later than stamps to the ms allow, again and again, are stamped coarsely.
constexpr int64_t kLaterMs = 10;
// A stamp to the ms may be this late.
constexpr int64_t kStampLateMs = 2;
// The latest blocks of a run whose pictures bound where it began: over their seconds, a sound clock 200 ppm off its
// stamps moves less than a ms.
constexpr size_t kOrderBoundsKept = 16;
// The soonest of n blocks over a link that varies by a spread came within this many times spread / n of its least
// delay, but for one run in hundreds.
constexpr int64_t kSoonestOf = 6;
// Sound lost within a step of coarse stamps shows in when the blocks come: this many in a row come later than the
// stamps' run allows, by this much more than the link varies.
constexpr size_t kLossShownBy = 2;
constexpr int64_t kLossMs = 10;
// A gap or an overlap of this much between blocks in a row is a break in the sound, not rounding or jitter.
constexpr int64_t kRunBreakMs = 10;
// A block that comes this much later after the one before than their stamps and the link allow follows a break.
constexpr int64_t kLateByMs = 100;
// Over a loss of sound no longer than this, a sound clock 200 ppm off its stamps moves less than a ms.
constexpr int64_t kSoundClockGoesOnMs = 5000;

int64_t Ms(int64_t samples, int64_t rate)
{
    return samples * 1000 / rate;
}

} // namespace

CSoundClock::CSoundClock(uint32_t sampleRate) : m_rate(sampleRate) {}

void CSoundClock::Picture(uint64_t stamp, int64_t arrivalMs)
{
    stamp &= kStampMask;
    const int64_t delay = arrivalMs - static_cast<int64_t>(stamp);
    // Kept only until the next picture or block, and never within another.
    m_beforeNewClock.reset();
    const bool onAndLater = m_lastPicture && m_lastPicture->step > 0 && stamp > m_lastPicture->stamp &&
                            !m_linkDelays.empty() && delay - m_linkDelays.back() >= kNewLinkMs;
    std::shared_ptr<const CSoundClock> before = onAndLater ? std::make_shared<const CSoundClock>(*this) : nullptr;
    // The blocks that follow are most likely of the new clock too.
    // A link that stalls delays pictures whose stamps go on as before.
    // Only a picture that followed another has shown a step to go on by.
    const bool stampsGoOn =
        m_lastPicture && m_lastPicture->step > 0 &&
        std::abs(static_cast<int64_t>(stamp - m_lastPicture->stamp) - m_lastPicture->step) <= kStepsAlikeMs;
    // A picture that came with the ones the link hands over, sooner after the last than its stamp is on from that
    // one's and no sooner after its stamp than the link allows, is of their clock however far its stamp jumped:
    // pictures were lost while the link held them. What the link allows, only pictures that came as it went show: where
    // it has held every picture so far, as when a recording begins inside a stall, the least delay is only that of the
    // last it handed over.
    m_pictureCameHeld =
        m_pictureHandedOver && m_lastPicture && !m_linkDelays.empty() && stamp > m_lastPicture->stamp &&
        arrivalMs - m_lastPicture->arrival + kHeldMs < static_cast<int64_t>(stamp - m_lastPicture->stamp) &&
        (delay >= LeastDelay() - kHeldMs || !m_linkWentFree);
    m_linkWentFree = m_linkWentFree ||
                     (m_lastPicture && stamp > m_lastPicture->stamp &&
                      2 * (arrivalMs - m_lastPicture->arrival) >= static_cast<int64_t>(stamp - m_lastPicture->stamp));
    const std::optional<LastPicture> previous = m_lastPicture;
    m_lastPicture =
        LastPicture{stamp, m_lastPicture ? static_cast<int64_t>(stamp - m_lastPicture->stamp) : 0, arrivalMs};
    const int64_t change = m_linkDelays.empty() ? 0 : delay - m_linkDelays.back();
    // Pictures that came later than the link took, their stamps going on, were held by a stall or are of a clock
    // set back by about the time it was away. The next picture tells: after a stall the pictures come at once, ever
    // sooner after their stamps, while a new clock's next picture is as late and comes as long after as its stamp
    // says.
    const bool confirms = m_delayJump && stampsGoOn && std::abs(delay - m_delayJump->delay) <= kNewLinkMs / 2 &&
                          2 * (arrivalMs - m_delayJump->arrival) >= static_cast<int64_t>(stamp - m_delayJump->stamp);
    m_delayJump.reset();
    // A picture whose stamp does not go on from the last is of a clock set again when its delay changed as much as a
    // new link's, or lies outside all that the link has shown by more than a clock set a little back and than the
    // link varies: however little that clock moved, its pictures' delays are not the last clock's. Pictures that the
    // link held show how long it held them, not what it shows as it goes: once it has handed them over, they are left
    // out where others show that.
    bool outside = false;
    const bool freeShown = m_freeDelays.size() >= kPicturesToGuess && !m_pictureHandedOver;
    if (!stampsGoOn && m_linkDelays.size() >= kPicturesToGuess) {
        const auto [least, most] = std::ranges::minmax(freeShown ? m_freeDelays : m_linkDelays);
        const int64_t margin = std::max(kClockSetBackMs, (freeShown ? FreeLinkSpread() : LinkSpread()) / 2);
        outside = delay < least - margin || delay > most + margin;
    }
    if ((std::abs(change) >= kNewLinkMs || outside) && !stampsGoOn && !m_pictureCameHeld && !m_takeAsHeld) {
        m_beforeNewClock = std::move(before);
        m_clockBefore = m_linkDelays.empty() ? std::nullopt : std::optional(std::ranges::min(m_linkDelays));
        if (m_linkDelays.size() >= kPicturesToGuess)
            m_spreadBefore = FreeLinkSpread();
        m_linkDelays.clear();
        m_freeDelays.clear();
        m_picturesAhead.clear();
        m_holding = false;
        Restart();
    } else if (change >= kNewLinkMs) {
        m_delayJump = DelayJump{stamp, delay, arrivalMs};
        m_holding = true;
    } else if (confirms) {
        m_clockBefore.reset();
        m_linkDelays.erase(m_linkDelays.begin(), m_linkDelays.end() - 1);
        m_freeDelays.assign(m_linkDelays.begin(), m_linkDelays.end());
        m_picturesAhead.clear();
        m_holding = false;
        Restart();
    }
    SetALittleBack(stampsGoOn, previous, delay);
    m_linkDelays.push_back(delay);
    m_pictureStamps.push_back(stamp);
    while (!m_picturesAhead.empty() && m_picturesAhead.front().stamp <= stamp)
        m_picturesAhead.pop_front();
    if (m_linkDelays.size() > kPicturesKept)
        m_linkDelays.pop_front();
    m_recentArrivals.push_back(arrivalMs);
    while (m_recentArrivals.size() > std::min(kRecentPictures, m_linkDelays.size()))
        m_recentArrivals.pop_front();
    // Pictures that all take longer than the link took before are of a clock set a little back, when they come as
    // far apart as their stamps: a link that held them hands them over at once.
    if (m_linkDelays.size() > kRecentPictures) {
        const auto recent = m_linkDelays.end() - kRecentPictures;
        const int64_t soonest = *std::ranges::min_element(m_linkDelays);
        const int64_t recentSoonest = *std::min_element(recent, m_linkDelays.end());
        if (recentSoonest - soonest > std::max(kClockSetBackMs, LinkSpread() / 2) && !HandsOverHeldFrames()) {
            m_linkDelays.erase(m_linkDelays.begin(), recent);
            m_freeDelays.assign(m_linkDelays.begin(), m_linkDelays.end());
            m_picturesAhead.clear();
            Restart();
        }
    }
    while (m_pictureStamps.size() > m_linkDelays.size())
        m_pictureStamps.pop_front();
    m_holding = m_holding && (m_delayJump || HandsOverHeldFrames());
    const bool handsOver = m_delayJump || HandsOverHeldFrames();
    if (handsOver && !m_pictureHandedOver)
        m_handOver = HandOver{arrivalMs, arrivalMs};
    if (handsOver)
        m_handOver->until = arrivalMs;
    m_pictureHandedOver = handsOver;
    // A picture that the link held tells how long it held it, not how much the link varies.
    if (!handsOver) {
        m_freeDelays.push_back(delay);
        if (m_freeDelays.size() > kPicturesKept)
            m_freeDelays.pop_front();
    }
}

// Pictures since one whose stamp did not go on from the last, each as far after the one before as its stamp says: where
// the first few all came later after their stamps than any picture before that one, by more than a stamp may be late,
// their clock was set a little back, by less than a new link's delay tells, and their link is shown by them alone. A
// link that held them would have handed them over sooner after each other than their stamps say.
void CSoundClock::SetALittleBack(bool stampsGoOn, const std::optional<LastPicture>& previous, int64_t delay)
{
    // The picture after the one whose stamp jumped goes on from it by a picture's step, the step before it being the
    // jump.
    const bool goesOn = m_sinceJump && previous && m_lastPicture->step > 0 &&
                        (stampsGoOn || (m_sinceJump->pictures == 1 && m_lastPicture->step <= kLongestPictureStepMs));
    if (!goesOn) {
        m_sinceJump.reset();
        if (!stampsGoOn && m_linkDelays.size() >= kPicturesToGuess && !m_delayJump && !m_pictureCameHeld)
            m_sinceJump = SinceJump{.mostBefore = std::ranges::max(m_linkDelays), .least = delay};
        return;
    }
    const int64_t apart = m_lastPicture->arrival - previous->arrival - m_lastPicture->step;
    m_sinceJump->least = std::min(m_sinceJump->least, delay);
    ++m_sinceJump->pictures;
    if (std::abs(apart) > LinkSpread() + kArrivalSlackMs ||
        m_sinceJump->least <= m_sinceJump->mostBefore + kArrivalSlackMs) {
        m_sinceJump.reset();
        return;
    }
    if (m_sinceJump->pictures < kPicturesToGuess)
        return;
    const auto since = static_cast<std::ptrdiff_t>(m_sinceJump->pictures - 1);
    m_linkDelays.erase(m_linkDelays.begin(), m_linkDelays.end() - since);
    m_pictureStamps.erase(m_pictureStamps.begin(),
                          m_pictureStamps.end() - std::min<std::ptrdiff_t>(since, std::ssize(m_pictureStamps)));
    m_freeDelays.assign(m_linkDelays.begin(), m_linkDelays.end());
    m_picturesAhead.clear();
    m_sinceJump.reset();
    Restart();
}

CSoundClock::Bounds CSoundClock::Block(uint64_t stamp, int64_t samples, std::optional<int64_t> arrivalMs, bool split,
                                       bool cameWithNext, int64_t nextSamples, std::span<const Upcoming> ahead,
                                       std::optional<ToNextStep> toNextStep, int64_t runLater,
                                       std::optional<int64_t> runBefore, std::span<const PictureAhead> picturesAhead,
                                       bool frameCameWithNext, std::span<const Upcoming> comingAhead)
{
    m_beforeNewClock.reset();
    stamp &= kStampMask;
    // The step as this block's stamp shows it, though the stamps learn it only further on.
    const uint64_t shownStep = StepShownBy(stamp);
    const int64_t from = ToSamples(static_cast<int64_t>(stamp));
    // The blocks of the step that the last block began, as far as their stamps tell.
    const bool newStep = !m_stepStamp || stamp < *m_stepStamp || stamp - *m_stepStamp >= std::max<uint64_t>(m_step, 1);
    const int64_t stepBefore = m_samplesOfStep;
    if (newStep) {
        m_stepStamp = stamp;
        m_samplesOfStep = 0;
    }
    m_samplesOfStep += samples;
    // The SDK cuts a long frame into blocks and stamps each after the one before by its length: such a block's stamp
    // is an estimate, and the block goes on from the last one.
    // The blocks cut before the last are of 60 ms.
    // A frame goes on across a clock that the pictures show set again, and so does what it tells of the length of the
    // camera's frames; its bounds do not.
    const bool sameFrame = split && m_lastBlock && m_lastBlock->split &&
                           Ms(m_lastBlock->samples, m_rate) == kSdkBlockMs &&
                           stamp == m_lastBlock->stamp + static_cast<uint64_t>(kSdkBlockMs);
    const bool continues = sameFrame && m_lastBounds;
    // A block that cannot follow the last one begins a run of its own: sound was lost, or the clock was set again.
    // Stamps that say so, or a block that came much later after the last one than their stamps are apart, tell.
    const bool cameLate = arrivalMs && m_lastArrival && m_lastStamp && stamp >= *m_lastStamp &&
                          *arrivalMs - *m_lastArrival > static_cast<int64_t>(stamp - *m_lastStamp) +
                                                            Ms(m_lastSamples, m_rate) + LinkSpread() + kLateByMs;
    // A handover that no picture shows begins with a block that came that late and the next with it, and goes on while
    // the blocks come at once: blocks of a run that come so were only sent close together.
    // The last of them came at once with the one before, though not with the next.
    const bool withTheLastHandedOver =
        m_handedOverAlone && arrivalMs && m_lastArrival && *arrivalMs - *m_lastArrival <= 1;
    m_unseenHandOver = cameWithNext && (cameLate || m_unseenHandOver);
    m_handedOverAlone =
        arrivalMs &&
        ((m_unseenHandOver && HandedOverAtOnce(samples, split, cameWithNext, nextSamples, frameCameWithNext)) ||
         withTheLastHandedOver);
    // A coarse stamp beyond where the run was placed, of a block that came too soon after the last for a frame to have
    // been lost in between, shows the run placed early, not sound lost.
    const bool beyondTheRun = m_stepKnown && m_lastBounds &&
                              from > m_lastBounds->latest + m_lastSamples + ToSamples(kRunBreakMs) &&
                              (m_step == 1 || !CameTooSoonForALoss(samples, split, arrivalMs));
    // Until the step is known, stamps that step by more than their blocks last may be coarse, not a gap.
    const bool breaks = m_lastBounds && !continues &&
                        (stamp < m_lastStamp.value_or(0) || cameLate || beyondTheRun || BeyondTheRunsStamps(from));
    // A camera's sound goes on but where it was lost. A block that begins a step of coarse stamps and a run, or that
    // follows a step whose blocks fell short of it by more than a frame, so that sound was lost, handed over at once
    // with the blocks up to the next step, began no sooner than they allow, as they go on into that step, though its
    // stamp allows the whole step. It begins a run of its own.
    const int64_t stepSamples = ToSamples(static_cast<int64_t>(shownStep));
    const std::optional<int64_t> afterLoss =
        toNextStep && shownStep > 1 && toNextStep->step == shownStep && newStep && !continues &&
                (CameHeld(arrivalMs) || m_handedOverAlone) &&
                (!m_lastBounds || breaks ||
                 stepBefore + toNextStep->firstFrame + ToSamples(kRunBreakMs) < stepSamples) &&
                toNextStep->samples <= stepSamples
            ? std::optional(from + stepSamples - toNextStep->samples)
            : std::nullopt;
    // Sound lost on the clock of the block before goes on from it, the camera's sound clock running on.
    m_lostOnItsClock = breaks && stamp >= m_lastStamp.value_or(0) &&
                       stamp - m_lastStamp.value_or(0) <= static_cast<uint64_t>(kSoundClockGoesOnMs);
    if (breaks || (m_lastBounds && afterLoss)) {
        // A stall sets no stamp back: the picture that came much later just before is of the clock set again.
        if (m_delayJump && stamp < m_lastStamp.value_or(0)) {
            m_clockBefore.reset();
            m_linkDelays.erase(m_linkDelays.begin(), m_linkDelays.end() - 1);
            m_pictureStamps.erase(m_pictureStamps.begin(), m_pictureStamps.end() - 1);
            m_freeDelays.assign(m_linkDelays.begin(), m_linkDelays.end());
            m_picturesAhead.clear();
            picturesAhead = {};
            m_delayJump.reset();
            m_holding = false;
        }
        // The step that the stamp showed holds across the loss.
        if (afterLoss && m_step != shownStep)
            LearnStep(stamp);
        Restart();
    }
    // The pictures read ahead place a run's first block, and a frame's that the SDK cut, which came once heard whole.
    // The rest of the run goes on by the same pictures as they are told: blocks that share a coarse stamp are each
    // read as a run's first, and later pictures, whose least delay lies lower, would move the run inside its sound.
    // A run whose first blocks went by their stamps alone is placed by the pictures read beside the first block that
    // its coming placed: the pictures weighed before it placed nothing.
    if (split || m_place == 0 || !m_runPlacedByItsComing)
        LearnPicturesAhead(picturesAhead);
    if (arrivalMs)
        m_lastArrival = arrivalMs;
    m_lastBlock = LastBlock{stamp, samples, split};
    // A frame that the SDK cut came once all of it had been heard. The camera's coder makes frames of one length, so
    // the frame before tells how long the one that a block begins is.
    if (!split)
        m_frameSamples = m_lastFrameSamples = 0;
    else if (sameFrame)
        m_frameSamples += samples;
    else
        m_lastFrameSamples = std::exchange(m_frameSamples, samples);
    const bool frameKnown = split && !sameFrame && m_lastFrameSamples > samples;
    if (continues) {
        const auto latest = LatestByArrival(stamp, samples, arrivalMs);
        Bounds bounds{m_lastBounds->earliest + m_lastSamples, m_lastBounds->latest + m_lastSamples};
        if (latest && IsCoarse())
            bounds = Narrowed(bounds, *latest);
        m_place += samples;
        m_lastSamples = samples;
        m_samplesSinceStamp += samples;
        m_lastBounds = bounds;
        return bounds;
    }
    // The stamp after one the SDK estimated may be a little before the estimate: the two tell nothing of the step.
    // Nor does the estimated stamp of a block that goes on with its frame across a clock set again: the frame's first
    // block's stamp counts on, as it does for a frame whose bounds hold.
    if (sameFrame) {
        m_lastStamp = stamp - static_cast<uint64_t>(Ms(m_samplesSinceStamp, m_rate));
        m_samplesSinceStamp += samples;
    } else {
        if (split || !m_lastBlockSplit)
            LearnStep(stamp);
        else
            m_lastStamp = stamp;
        m_samplesSinceStamp = samples;
    }
    m_lastBlockSplit = split;

    // Until the stamps have shown their step, a block may lie anywhere after its stamp that its coming allows.
    const bool unknown = !m_stepKnown;
    Bounds bounds{from, m_step == 0 || unknown ? INT64_MAX / 2 : from + ToSamples(static_cast<int64_t>(m_step)) - 1};
    // A frame that the SDK cut is of two of its blocks at least: before the frame before has shown its length, that
    // much bounds where it began. A rest that came with the first block and that is longer than it ends the frame, as
    // every block cut before the last is of 60 ms: the two are the frame.
    const bool beginsFrame = split && !sameFrame;
    const int64_t sdkBlock = ToSamples(kSdkBlockMs);
    const bool restShown = beginsFrame && !frameKnown && cameWithNext && samples == sdkBlock &&
                           nextSamples > sdkBlock && nextSamples < 2 * sdkBlock;
    const int64_t frameLeast = frameKnown    ? m_lastFrameSamples
                               : restShown   ? samples + nextSamples
                               : beginsFrame ? std::max(samples, ToSamples(2 * kSdkBlockMs))
                                             : samples;
    const bool held = CameHeld(arrivalMs) || m_handedOverAlone;
    m_lastBlockHeld = held;
    if (m_place == 0) { // The block begins a run.
        m_runPlacedByItsComing = false;
        m_placedByFew = unknown;
        m_runBegan.reset();
    }
    const auto latest = LatestByArrival(stamp, frameLeast, arrivalMs,
                                        split ? std::span<const Upcoming>{}
                                              : (comingAhead.size() > ahead.size() ? comingAhead : ahead));
    // Stamps that follow their blocks to the ms may still be coarse, with a step as long as a block: then the blocks
    // come later than their stamps allow, again and again. From then on their coming narrows their bounds, as for
    // any coarse stamps; for stamps that were to the ms after all, it narrows them to about where they were.
    bool later = false;
    bool withinCommonStep = false;
    if (latest && m_step == 1 && m_gcd > 1) {
        // Before the run has shown how soon its blocks come, one block says so only when it came later than the link
        // varies. Once it has, the soonest of its n blocks came within about spread / n of the link's least delay, so
        // a run whose soonest block came later than that, and than a stamp may be late, began later than its stamps.
        // Coarse stamps that follow their blocks step by a multiple of their step, so a block comes no later than that
        // allows: one that does is of a link that the pictures do not show.
        // The spread of m pictures' delays falls short of the link's by about 2 / (m + 1) of it: a run's first
        // blocks are judged beside few pictures, and one or two show nothing of it.
        // The pictures read ahead that placed the block show the spread too.
        const auto blocks = static_cast<int64_t>(m_envelope.size() + m_blocksAhead);
        const std::vector<int64_t> placedBy = DelaysToPlaceBy();
        const size_t shown = placedBy.size();
        const auto pictures = static_cast<int64_t>(shown);
        const auto [leastShown, mostShown] = std::ranges::minmax(placedBy);
        const int64_t linkSpread = mostShown - leastShown;
        const int64_t spread = pictures > 1 ? linkSpread * (pictures + 1) / (pictures - 1) : linkSpread;
        const int64_t beyond = blocks >= static_cast<int64_t>(kBlocksToJudge / 2) && shown >= kPicturesToGuess
                                   ? std::min(kArrivalSlackMs + SoonestBeyondLeast(spread), linkSpread + kLaterMs)
                                   : linkSpread + kLaterMs;
        const int64_t most = static_cast<int64_t>(m_gcd) + linkSpread + kLaterMs;
        later = *latest > bounds.latest + ToSamples(beyond) && *latest <= bounds.latest + ToSamples(most);
        m_contrary = later ? m_contrary + 1 : 0;
        m_laterThanStamps = m_laterThanStamps || m_contrary >= kEvidence;
        // Before a few pictures of its clock have shown the link, the least of their delays may lie far above the
        // link's: such a block counts toward showing the stamps coarse, but alone leaves its stamp only when it came
        // later than the link varied before the clock was set again.
        later = later && (m_linkDelays.size() >= kPicturesToGuess ||
                          (m_spreadBefore && *latest > bounds.latest + ToSamples(*m_spreadBefore + kLaterMs)));
        // Once a picture has shown stamps that step with their blocks coarse, the blocks lie where the soonest of so
        // many tells, within the step that their steps have in common, where it tells so more closely than that step
        // may be long, and later than a stamp to the ms may be late. Their coming alone does not tell such stamps from
        // stamps to the ms: the least delays of the blocks and of the pictures may lie a few ms apart.
        withinCommonStep = m_coarseByOrder && !later && !held && !split && blocks >= static_cast<int64_t>(kEvidence) &&
                           shown >= kPicturesToPlaceLater &&
                           kSoonestOf * spread <= std::min(CoarsestStep() / 2, kLaterMs) * blocks &&
                           m_likeliest > from + ToSamples(kStampLateMs);
    }
    if (later || m_laterThanStamps)
        bounds.latest = INT64_MAX / 2;
    // What a link hands over from what it held tells nothing of when it was heard beyond its stamp. Stamps that have
    // followed their blocks so far, where a block of the run lay later than its stamp by more than the link varies,
    // may still be of a step as long as what their steps have in common: such a block lies anywhere within that step,
    // not at its stamp to the ms. Stamps to the ms that only looked so pull the sound back to them. So may one of a
    // run whose block lay later than stamps to the ms allow, within that step.
    else if ((held && m_step == 1 && m_gcd > 1 && (m_placedLater || m_placedInStep)) || withinCommonStep)
        bounds.latest = from + ToSamples(static_cast<int64_t>(m_gcd)) - 1;
    // Under a known step, the stamps of the blocks read with it bound it too, whatever its coming says: the least
    // delay of a few pictures may lie above the link's, and the soonest of as many blocks then seems to have come
    // sooner after it was heard than the link allows.
    if (m_stepKnown && m_step > 1 && !split && !held)
        bounds = ByTheStampsAhead(bounds, from, samples, ahead);
    // The first of the blocks cut from a frame came when the whole frame had been heard: its coming tells where it
    // began once the frame's length is known, and before that, no later than two blocks' length allows. Before the
    // step is known, a run of which a block lay later than its stamp by more than the link varies has no stamps to the
    // ms: its coming places every block of it that follows, as it placed that one.
    m_lengthGuessed = false;
    bool placedByItsComing = false;
    if (latest && (IsCoarse() || later || withinCommonStep || (unknown && beginsFrame) ||
                   (unknown && !split &&
                    (m_linkDelays.size() >= kPicturesToPlace || m_placedLater ||
                     FarLaterThanStamp(from, samples, *latest, *arrivalMs))))) {
        bounds = Narrowed(bounds, *latest);
        m_lengthGuessed = beginsFrame && !frameKnown && !restShown;
        m_runPlacedByItsComing = true;
        placedByItsComing = true;
    } else if (unknown) {
        // Until the step is known, a block that its coming does not place lies at its stamp to the ms, but for one
        // that the link held: that lies anywhere in the coarsest step that its stamps allow.
        bounds.latest = from + ToSamples(held ? CoarsestStep() : 1) - 1;
        // A run's first block that the next blocks of its run, stamped later than it lasts, went on from as a camera
        // sends its sound, began as much later within its step: the stamps are coarse. Its run goes on from there.
        // Where its coming, as the pictures of its clock show the link, puts it inside what the stamps allow, it began
        // there: the stamps are coarse, and the coming narrows them as it does any coarse stamps.
        if (m_place == 0 && runLater > 0 && runLater < ToSamples(CoarsestStep())) {
            bounds.earliest = from + runLater;
            bounds.latest = std::max(bounds.latest, bounds.earliest);
            const Bounds run =
                ByTheStampsAhead({bounds.earliest, from + ToSamples(CoarsestStep()) - 1}, from, samples, ahead);
            if (latest && !held && m_likeliest >= run.earliest && m_likeliest <= run.latest) {
                bounds = Narrowed(run, *latest);
            } else if (runBefore && runLater > ToSamples(kArrivalSlackMs) && *runBefore >= runLater) {
                // Where its coming does not place it but a block of the run stamped in a later step bounds it from
                // above too, it began as likely anywhere in between: the stamps floor each block's time to its step.
                // Stamps to the ms may step a little more than their blocks last, and bound a block only by the next
                // one's stamp.
                bounds.earliest = from + (runLater + *runBefore) / 2;
                bounds.latest = std::max(bounds.latest, bounds.earliest);
            }
            m_runBegan = bounds.earliest;
        } else if (m_place > 0 && m_runBegan) {
            bounds.latest = std::max(bounds.latest, *m_runBegan + m_place);
        }
    }
    // A run that begins held is bounded too by the stamps of the blocks read with it.
    if (held && m_place == 0 && !split)
        bounds = ByTheStampsAhead(bounds, from, samples, ahead);
    // It began before the next step by as much as the blocks up to it last, and before the next step's first block
    // by as much, which began within the frame before it.
    m_frameAfterLoss = 0;
    if (afterLoss && *afterLoss <= bounds.latest) {
        bounds.earliest = std::max(bounds.earliest, *afterLoss);
        bounds.latest = std::min(bounds.latest, *afterLoss + toNextStep->lastFrame - 1);
        // The stamps of the blocks read with it tell where it began only where no sound was lost among them: once the
        // blocks up to the next step show a loss, they place it. Where its coming placed it just beyond them, by no
        // more than a coming may be off, it began at their nearest end.
        if (bounds.earliest > bounds.latest) {
            const Bounds ofStep{*afterLoss, *afterLoss + toNextStep->lastFrame - 1};
            const int64_t slack = ToSamples(kArrivalSlackMs);
            if (placedByItsComing && bounds.earliest > ofStep.latest && bounds.earliest <= ofStep.latest + slack)
                bounds = {ofStep.latest, ofStep.latest};
            else if (placedByItsComing && bounds.latest < ofStep.earliest && bounds.latest >= ofStep.earliest - slack)
                bounds = {ofStep.earliest, ofStep.earliest};
            else
                bounds = ofStep;
        }
        m_frameAfterLoss = toNextStep->firstFrame;
    }
    // A run that begins held with a frame that the SDK cut goes on as the frames read with it tell: their stamps bound
    // it, and so does the coming of those that came as the link went again.
    if (held && m_place == 0 && beginsFrame && !ahead.empty()) {
        bounds = ByTheFramesAhead(bounds, from, samples, ahead);
        if (arrivalMs && !m_linkDelays.empty() && m_sentAsBegun < kSentAsBegunToDoubt)
            if (const auto byTheFree = LatestByTheFreeAhead(samples, ahead, true))
                bounds = Narrowed(bounds, *byTheFree);
    }
    // A camera sends a block once it has been heard, over a link that keeps the order of what it sends: a picture
    // that came before a block was taken before the block ended. Of stamps that step with their blocks, a block that
    // such a picture shows to have begun later than a stamp to the ms may be late is stamped coarsely, and began no
    // sooner than it shows, as did its run, its blocks at their places in it; stamps to the ms stay where they are.
    if (m_place == 0)
        m_orderBounds.clear();
    if (const auto soonest = SentAfterAPicture(samples, split, arrivalMs)) {
        m_orderBounds.push_back(*soonest - m_place);
        if (m_orderBounds.size() > kOrderBoundsKept)
            m_orderBounds.pop_front();
    }
    if (!m_orderBounds.empty() && m_step == 1 && m_gcd > 1) {
        const int64_t byOrder = std::ranges::max(m_orderBounds) + m_place;
        if (byOrder > from + ToSamples(kStampLateMs) && byOrder < from + ToSamples(CoarsestStep())) {
            m_coarseByOrder = true;
            bounds.earliest = std::max(bounds.earliest, byOrder);
            bounds.latest = std::max(bounds.latest, bounds.earliest);
        }
    }
    // The blocks of such a run that the link held go on from it, within the step.
    m_placedInStep = m_placedInStep || (m_step == 1 && m_gcd > 1 && bounds.earliest > from + ToSamples(kStampLateMs));
    // So does a block that came later than stamps to the ms allow, as the soonest of its run tells.
    m_placedLater = m_placedLater || later || bounds.earliest > from + ToSamples(FreeLinkSpread() + kLaterMs);
    if (!sameFrame)
        LearnRunsStamps(from);
    m_place += samples;
    m_lastSamples = samples;
    m_lastBounds = bounds;
    return bounds;
}

// Coarse stamps bound where each block of a run began, and so where the run began: a block at its place in the run
// began within its stamp's step. Over the latest blocks of the run, what all their stamps allow is where the run
// began, as its blocks' lengths count on from it.
void CSoundClock::LearnRunsStamps(int64_t from)
{
    if (!m_stepKnown || m_step <= 1) {
        m_runStamps.clear();
        return;
    }
    if (m_runStampsStep != m_step)
        m_runStamps.clear();
    m_runStampsStep = m_step;
    m_runStamps.push_back({from - m_place, from + ToSamples(static_cast<int64_t>(m_step)) - 1 - m_place});
    if (m_runStamps.size() > kBlocksKept)
        m_runStamps.pop_front();
}

// The frames that the SDK cut go on from a run's first as their first blocks' stamps tell: each began at its stamp or
// later, at its place in the run, and the frame before one stamped later began before that stamp. The stamps of the
// blocks cut after a frame's first are estimates, counted on from it: they bound where the blocks began from below.
CSoundClock::Bounds CSoundClock::ByTheFramesAhead(Bounds bounds, int64_t from, int64_t samples,
                                                  std::span<const Upcoming> ahead) const
{
    Bounds run = bounds;
    int64_t place = samples, lastSamples = samples, lastStamp = 0, frameStamp = 0, framePlace = 0;
    size_t unbroken = UntilALoss(samples, ahead);
    for (const Upcoming& next : ahead) {
        const int64_t at = from + ToSamples(next.stampAfter);
        if (unbroken > 0) {
            run.earliest = std::max(run.earliest, at - place);
            --unbroken;
        }
        const bool estimated = Ms(lastSamples, m_rate) == kSdkBlockMs && next.stampAfter == lastStamp + kSdkBlockMs;
        if (!estimated) {
            if (next.stampAfter > frameStamp)
                run.latest = std::min(run.latest, at - framePlace - 1);
            frameStamp = next.stampAfter;
            framePlace = place;
        }
        lastStamp = next.stampAfter;
        lastSamples = next.samples;
        place += next.samples;
    }
    return run.earliest <= run.latest ? run : bounds;
}

// The soonest a block of `samples` that came at `arrivalMs` can have begun, as the pictures of its link that came
// before it tell: over a link that keeps their order, each was taken before the block was sent, once heard. The latest
// of them tells most; only one that came shortly before the block can tell more than its stamp, and one of another
// clock tells nothing. A frame that the SDK cut was sent once heard whole.
std::optional<int64_t> CSoundClock::SentAfterAPicture(int64_t samples, bool split,
                                                      std::optional<int64_t> arrivalMs) const
{
    if (split || !arrivalMs)
        return std::nullopt;
    const size_t first = m_pictureStamps.size() - m_linkDelays.size();
    for (size_t i = m_linkDelays.size(); i-- > 0;) {
        const auto stamp = static_cast<int64_t>(m_pictureStamps[first + i]);
        const int64_t came = stamp + m_linkDelays[i];
        if (came < *arrivalMs) {
            if (*arrivalMs - came > CoarsestStep() + LinkSpread())
                return std::nullopt;
            return ToSamples(stamp) - samples;
        }
    }
    return std::nullopt;
}

// Whether a block stamped `from` began later than the run's earlier blocks allow it to, at its place in the run, by
// more than a gap between blocks in a row: sound was lost while the link held it, and every block came at once, so
// that neither the last block's stamp nor when the blocks came showed it. The block begins a run of its own.
bool CSoundClock::BeyondTheRunsStamps(int64_t from) const
{
    if (m_runStamps.empty() || !m_stepKnown || m_step != m_runStampsStep)
        return false;
    const int64_t latest = std::ranges::min(m_runStamps, {}, &Bounds::latest).latest;
    return from - m_place > latest + ToSamples(kRunBreakMs);
}

// A block that the next came within a ms of, over a link that the pictures it did not hold show to vary less than a
// block lasts, came as the link handed over what it held, though no picture may show it: pictures may have been lost
// while it held them. But for the blocks that the SDK cut from one frame, which come at once: all but the last of them
// last 60 ms. Of those, a frame's first block tells by the next frame coming with it, and the frame lasts as long as
// that block and the next at the least.
bool CSoundClock::HandedOverAtOnce(int64_t samples, bool split, bool cameWithNext, int64_t nextSamples,
                                   bool frameCameWithNext) const
{
    const bool wholeFrame = split && frameCameWithNext;
    const int64_t length = Ms(wholeFrame ? samples + nextSamples : samples, m_rate);
    return cameWithNext && m_freeDelays.size() >= kPicturesToGuess && length > FreeLinkSpread() + kArrivalSlackMs &&
           (!split || wholeFrame || length != kSdkBlockMs);
}

size_t CSoundClock::BlocksToJudge(size_t runSoFar, uint64_t stamp, int64_t samples, int64_t arrivalMs) const
{
    // No step of theirs has been other than a multiple of a coarser one, and the block's coming may tell: the
    // pictures that come before it is weighed may yet show the link.
    if (m_step != 1 || m_gcd == 1 || m_laterThanStamps || m_sentAsBegun >= kSentAsBegunToDoubt)
        return 0;
    if (!m_linkDelays.empty()) {
        const int64_t latestMs = arrivalMs - std::ranges::min(m_linkDelays) - Ms(samples, m_rate);
        const auto stampMs = static_cast<int64_t>(stamp & kStampMask);
        if (latestMs < stampMs - kArrivalDoubtMs || latestMs > stampMs + 1 + kArrivalDoubtMs)
            return 0;
    }
    const size_t seen = std::min(runSoFar, m_envelope.size());
    return seen + 1 < kBlocksToJudge ? kBlocksToJudge - 1 - seen : 0;
}

// The coarsest step that the stamps so far allow, while they have not shown theirs: what all their steps have in
// common.
int64_t CSoundClock::CoarsestStep() const
{
    return m_gcd > 0 ? std::min(static_cast<int64_t>(m_gcd), kCoarsestStepMs) : kCoarsestStepMs;
}

uint64_t CSoundClock::StepShownBy(uint64_t stamp) const
{
    if (!m_stepKnown || m_step != 0 || !m_lastStamp || stamp <= *m_lastStamp)
        return m_stepKnown ? m_step : 0;
    const uint64_t apart = stamp - *m_lastStamp;
    return static_cast<int64_t>(apart) <= Ms(m_samplesSinceStamp, m_rate) + kCoarsestStepMs ? std::gcd(m_gcd, apart)
                                                                                            : 0;
}

// Whether a block that came beside the last picture came much later than a stamp to the ms allows. So does one that
// came farther from it, after the clock was set again, whose stamp the clock before cannot have given: by that clock's
// link it would have come before it was heard, or later than any step allows. It is of the new clock.
bool CSoundClock::FarLaterThanStamp(int64_t from, int64_t samples, int64_t latest, int64_t arrivalMs) const
{
    if (latest <= from + ToSamples(kFarLaterMs) || !m_lastPicture)
        return false;
    const int64_t length = Ms(samples, m_rate);
    if (std::abs(arrivalMs - m_lastPicture->arrival) <= length + kFarLaterMs)
        return true;
    if (!m_clockBefore)
        return false;
    const int64_t laterByTheClockBefore = ToSamples(arrivalMs - *m_clockBefore - length) - from;
    return laterByTheClockBefore < -ToSamples(kArrivalSlackMs) ||
           laterByTheClockBefore > ToSamples(CoarsestStep() + kFarLaterMs);
}

// Whether a block stamped `stamp` to the ms, of `samples`, was sent just after a picture, as the pictures' stamps go
// on: over a link that keeps their order, it came no sooner than that picture, and so as late as the later of the two.
bool CSoundClock::SentBehindAPicture(uint64_t stamp, int64_t samples) const
{
    if (m_pictureStamps.size() < kPicturesToGuess)
        return false;
    // The pictures' period, over the steps between them but where pictures were lost.
    int64_t least = INT64_MAX;
    for (size_t i = 1; i < m_pictureStamps.size(); ++i)
        least = std::min(least, static_cast<int64_t>(m_pictureStamps[i] - m_pictureStamps[i - 1]));
    if (least <= 0)
        return false;
    int64_t sum = 0, steps = 0;
    for (size_t i = 1; i < m_pictureStamps.size(); ++i) {
        const auto step = static_cast<int64_t>(m_pictureStamps[i] - m_pictureStamps[i - 1]);
        if (2 * step <= 3 * least) {
            sum += step;
            ++steps;
        }
    }
    const int64_t period = sum * 1000 / steps;
    // Only blocks that last whole periods are all sent alike behind the pictures. Where their phase goes round from
    // block to block, which of them came behind a picture turns on their stamps' last ms, and stamps that are coarse
    // after all tell that by chance.
    const int64_t beyondWholePeriods = samples * 1000000 / m_rate % period;
    if (beyondWholePeriods > kRoundingMs * 1000 && period - beyondWholePeriods > kRoundingMs * 1000)
        return false;
    // In microseconds from the last picture told: how long after the picture taken last before it the block was sent.
    const int64_t sent = (static_cast<int64_t>(stamp) - static_cast<int64_t>(m_pictureStamps.back())) * 1000 +
                         samples * 1000000 / m_rate;
    // Sent with the picture, to within the ms that its stamp tells: a wider window would take in blocks sent some ms
    // behind a picture whose stamps, floored to a step a few ms coarser than they seemed, put them just after it.
    const int64_t after = ((sent % period) + period) % period;
    return after <= kRoundingMs * 1000 || period - after <= kRoundingMs * 1000;
}

// How much later than the link's least delay, over a link whose delay varies by `spread`, the soonest of the blocks
// that bound the last one may have come but for one run in hundreds. Of n blocks each as late as a draw of the link,
// the soonest came within kSoonestOf / n of the spread. A block sent just after a picture came as late as the later
// of two draws, which lies within a fraction y of the spread as often as y squared: of k such blocks among n, the
// soonest came within the y for which (n - k) y + k y^2 is kSoonestOf.
int64_t CSoundClock::SoonestBeyondLeast(int64_t spread) const
{
    const auto blocks = static_cast<int64_t>(m_envelope.size() + m_blocksAhead);
    const auto behind =
        std::ranges::count_if(m_envelope, &Envelope::behindAPicture) + static_cast<int64_t>(m_aheadBehindAPicture);
    if (behind == 0)
        return spread * kSoonestOf / blocks;
    const auto k = static_cast<double>(behind);
    const auto lone = static_cast<double>(blocks - behind);
    const double y = (std::sqrt(lone * lone + 4 * k * static_cast<double>(kSoonestOf)) - lone) / (2 * k);
    return static_cast<int64_t>(static_cast<double>(spread) * y);
}

// Whether a block of `samples` came so soon after the last block that no frame of the camera's can have been lost in
// between: a camera sends a block once it has been heard, so one that follows a lost frame was sent after the last by
// that frame and its own length, and came no sooner after it than that less how much the link varies. Held blocks
// tell nothing so.
bool CSoundClock::CameTooSoonForALoss(int64_t samples, bool split, std::optional<int64_t> arrivalMs) const
{
    if (!arrivalMs || !m_lastArrival || split || (m_lastBlock && m_lastBlock->split) ||
        std::abs(samples - m_lastSamples) > 1 || m_freeDelays.size() < kPicturesToGuess || CameHeld(arrivalMs) ||
        m_handedOverAlone)
        return false;
    const auto pictures = static_cast<int64_t>(m_freeDelays.size());
    const int64_t spread = FreeLinkSpread() * (pictures + 1) / (pictures - 1);
    return *arrivalMs - *m_lastArrival + spread + kArrivalSlackMs < 2 * Ms(samples, m_rate);
}

// How many times the blocks of this run drew the link's delay: blocks that came within a ms of the one before, as the
// blocks that the SDK cut from one frame do, came as one.
int64_t CSoundClock::DrawsOfTheLink() const
{
    int64_t draws = 0;
    for (size_t i = 0; i < m_envelope.size(); ++i)
        draws += i == 0 || m_envelope[i].arrivalMs - m_envelope[i - 1].arrivalMs > 1 ? 1 : 0;
    return draws;
}

// Bounds that the stamps give, narrowed to what the block's coming allows.
CSoundClock::Bounds CSoundClock::Narrowed(Bounds bounds, int64_t latest) const
{
    // Over a link that hardly varies, the least of the pictures and of the blocks are as close.
    const int64_t slack = ToSamples(std::clamp<int64_t>(1 + LinkSpread() / 4, 1, kArrivalSlackMs));
    const int64_t likeliest = m_likeliest; // It may lie after `latest`, by the least of few pictures' delays.
    const int64_t lo = std::max(bounds.earliest, likeliest - slack);
    const int64_t hi = std::min(bounds.latest, likeliest + slack);
    if (lo <= hi)
        return {lo, hi};
    if (likeliest < bounds.earliest)
        return {bounds.earliest, bounds.earliest};
    // A block that came later than its stamp allows, by more than the link varies, was held on the way: when it came
    // tells nothing of when it was heard.
    if (latest > bounds.latest + ToSamples(LinkSpread() + kArrivalSlackMs))
        return bounds;
    return {bounds.latest, bounds.latest};
}

CSoundClock::Keeping CSoundClock::Keep(int64_t clock, const Bounds& bounds)
{
    if (clock < bounds.earliest)
        return {.silence = bounds.earliest - clock};
    if (clock > bounds.latest)
        return {.cut = clock - bounds.latest};
    return {};
}

void CSoundClock::Restart()
{
    m_runStamps.clear();
    m_placedLater = false;
    m_placedInStep = false;
    m_lastStamp.reset();
    m_lastBounds.reset();
    m_envelope.clear();
    m_place = 0;
    m_runBegan.reset();
}

// Stamps to the ms follow their blocks' lengths. Coarser ones repeat, or step by more or less than a block: the step
// is what all their steps have in common.
void CSoundClock::LearnStep(uint64_t stamp)
{
    if (m_lastStamp && stamp >= *m_lastStamp) {
        const uint64_t apart = stamp - *m_lastStamp;
        const int64_t length = Ms(m_samplesSinceStamp, m_rate);
        if (apart == 0)
            ++m_stampsShared;
        else if (static_cast<int64_t>(apart) <= length + kCoarsestStepMs) {
            m_gcd = std::gcd(m_gcd, apart);
            // Measured in samples: a block of 62.5 ms is not one of 62, and a step of 60 ms is 2.5 ms off it.
            if (std::abs(ToSamples(static_cast<int64_t>(apart)) - m_samplesSinceStamp) > ToSamples(kRoundingMs))
                ++m_stampsDisagree;
            else
                m_stepKnown = true;
        }
        // Two blocks cannot begin in one ms; stamps a little apart from their blocks' lengths once are a coincidence.
        if (m_stampsShared > 0 || m_stampsDisagree >= kCoarseEvidence) {
            m_step = m_gcd > 1 ? m_gcd : (m_stampsShared > 0 ? 0 : 1);
            m_stepKnown = true;
        }
    }
    m_lastStamp = stamp;
}

void CSoundClock::LastPictureCameHeld()
{
    if (!m_beforeNewClock)
        return;
    const LastPicture picture = *m_lastPicture;
    const int64_t arrival = picture.arrival;
    *this = CSoundClock(*m_beforeNewClock);
    m_takeAsHeld = true;
    Picture(picture.stamp, arrival);
    m_takeAsHeld = false;
}

bool CSoundClock::HandsOverHeldFrames() const
{
    if (m_recentArrivals.empty())
        return false;
    // From any of the latest pictures: pictures taken one after another that come at once. Not only from the one held
    // longest: a link that stalls again while it still hands over what it held before holds the pictures after the
    // new stall less long than the last ones it handed over.
    const auto delays = m_linkDelays.end() - static_cast<std::ptrdiff_t>(m_recentArrivals.size());
    for (size_t i = 0; i < m_recentArrivals.size(); ++i) {
        const int64_t came = m_recentArrivals.back() - m_recentArrivals[i];
        const int64_t fell = delays[static_cast<std::ptrdiff_t>(i)] - m_linkDelays.back();
        if (came < fell && (fell > kHeldMs || m_holding))
            return true;
    }
    return false;
}

// A frame that came while the last picture came much later than the one before, its stamp going on, or while the
// latest pictures come at once, or between the first and the last picture that showed the last handover; not one that
// came before the first of them, as the link went.
// So does one that came before the last of the pictures read ahead that showed the few pictures told held.
bool CSoundClock::CameHeld(std::optional<int64_t> arrivalMs) const
{
    if (!arrivalMs || (m_handOver && *arrivalMs < m_handOver->from))
        return false;
    return m_delayJump || HandsOverHeldFrames() || (m_handOver && *arrivalMs <= m_handOver->until) ||
           (m_heldUntil && *arrivalMs <= *m_heldUntil);
}

bool CSoundClock::LinkShownByFew() const
{
    return m_linkDelays.size() < kPicturesToPlaceLater;
}

// The least delay that the pictures have shown. After a stall longer than the pictures kept, all of those were held,
// and came later after their stamps than the link takes: the pictures that came as it went before the stall show it.
int64_t CSoundClock::LeastDelay() const
{
    const int64_t least = std::ranges::min(m_linkDelays);
    return m_freeDelays.empty() ? least : std::min(least, std::ranges::min(m_freeDelays));
}

// The pictures read ahead that go on from the last picture told, on its clock and as its link went: each a step on from
// the one before, and about as late after its stamp as the last picture told. Those that a link hands over once it
// goes again each come a little less late than the one before, and seconds less late than the first at the end.
void CSoundClock::LearnPicturesAhead(std::span<const PictureAhead> pictures)
{
    m_leastAhead.reset();
    if (pictures.empty() || !m_lastPicture)
        return;
    m_picturesAhead.clear();
    uint64_t stamp = m_lastPicture->stamp;
    const int64_t delay = m_lastPicture->arrival - static_cast<int64_t>(stamp);
    HeldByThePicturesAhead(pictures);
    for (const PictureAhead& picture : pictures) {
        const uint64_t next = picture.stamp & kStampMask;
        const int64_t nextDelay = picture.arrivalMs - static_cast<int64_t>(next);
        if (next <= m_lastPicture->stamp && m_picturesAhead.empty()) // Told since it was read.
            continue;
        if (next <= stamp || next - stamp > static_cast<uint64_t>(kCoarsestStepMs) ||
            std::abs(nextDelay - delay) >= kHeldMs)
            break;
        m_picturesAhead.push_back({next, picture.arrivalMs});
        stamp = next;
    }
}

// The pictures read ahead that go on from the last one told, each a picture's step after the one before. Those that
// came as the link went, each half a step or more after the one before, up to the last read, show how long the link
// takes, as the pictures told may not after a handover: all of those may have been held. A handover may go on past all
// that was read, each picture coming less late than the one before: the least delay of those bounds nothing.
// Two of them that came sooner after the picture told than their stamps are after its stamp, by more than a held
// frame, show that the link held that picture and handed it over with them. While few pictures have been told,
// nothing else shows it: what came up to the last of them was held, and its coming tells nothing of when it was heard.
void CSoundClock::HeldByThePicturesAhead(std::span<const PictureAhead> pictures)
{
    const LastPicture& told = *m_lastPicture;
    uint64_t stamp = told.stamp;
    std::optional<uint64_t> step;
    size_t held = 0;
    int64_t lastArrival = told.arrival;
    std::optional<int64_t> leastSince; // Of the pictures since the last one handed over at once.
    size_t since = 0;
    for (const PictureAhead& picture : pictures) {
        const uint64_t next = picture.stamp & kStampMask;
        if (!step && next <= told.stamp) // Told since it was read.
            continue;
        const uint64_t apart = next - stamp;
        // Pictures lost while the link held them leave a gap in the stamps that their coming does not show.
        const bool lostWhileHeld = step && next > stamp && apart <= static_cast<uint64_t>(kSoundClockGoesOnMs) &&
                                   picture.arrivalMs - lastArrival + kHeldMs < static_cast<int64_t>(apart);
        if (next <= stamp || (!lostWhileHeld && (apart > static_cast<uint64_t>(kLongestPictureStepMs) ||
                                                 (step && (2 * apart > 3 * *step || 2 * apart < *step)))))
            break;
        step = step.value_or(apart);
        stamp = next;
        const int64_t delay = picture.arrivalMs - static_cast<int64_t>(next);
        if (2 * (picture.arrivalMs - std::exchange(lastArrival, picture.arrivalMs)) >= static_cast<int64_t>(apart)) {
            leastSince = std::min(leastSince.value_or(delay), delay);
            ++since;
        } else {
            leastSince.reset();
            since = 0;
        }
        if (picture.arrivalMs - told.arrival + kHeldMs >= static_cast<int64_t>(next - told.stamp))
            continue;
        if (++held >= kPicturesToGuess - 1 && m_linkDelays.size() < kPicturesToGuess)
            m_heldUntil = std::max(m_heldUntil.value_or(picture.arrivalMs), picture.arrivalMs);
    }
    if (since >= kPicturesToGuess - 1)
        m_leastAhead = leastSince;
}

// The delays that place a block by its coming: of the pictures that came as the link went, and while few of its
// pictures have been told, of those read ahead too. The least of one or two pictures' delays lies above the link's by
// about as much as it varies, and those that came beside the block's run show it as well.
std::vector<int64_t> CSoundClock::DelaysToPlaceBy() const
{
    const auto& told = m_freeDelays.empty() ? m_linkDelays : m_freeDelays;
    std::vector<int64_t> delays(told.begin(), told.end());
    if (m_linkDelays.size() < kPicturesToPlaceLater) {
        for (const PictureAhead& picture : m_picturesAhead)
            delays.push_back(picture.arrivalMs - static_cast<int64_t>(picture.stamp));
    }
    return delays;
}

// How much the link's delay varies, as the pictures show.
int64_t CSoundClock::LinkSpread() const
{
    if (m_linkDelays.empty())
        return 0;
    const auto [least, most] = std::ranges::minmax(m_linkDelays);
    return most - least;
}

// How much the link's delay varies, as the pictures show that came as it went: how long it held the others tells
// nothing of how soon a block comes once it has caught up.
int64_t CSoundClock::FreeLinkSpread() const
{
    if (m_freeDelays.empty())
        return LinkSpread();
    const auto [least, most] = std::ranges::minmax(m_freeDelays);
    return most - least;
}

// The latest a block that begins a run within what the link held can have begun, as the blocks read with it that came
// as the link went again tell: a block that came later after the one before it than half its length was not handed
// over at once with it. Held blocks come later than they were sent, never sooner, so the soonest of them all bounds
// the run; it tells where the run most likely began once one is such a block, even where the soonest came too soon
// after the one before to be one, as the first block after a handover may: it lies below every such block's bound.
// Its own coming tells nothing.
std::optional<int64_t> CSoundClock::LatestByTheFreeAhead(int64_t samples, std::span<const Upcoming> ahead, bool cut)
{
    // The latest pictures may all have been handed over from what the link held: only those that came as it went show
    // how long it takes, and so do the pictures read ahead that came as it went after the handover.
    const int64_t delay = std::min(LeastDelay(), m_leastAhead.value_or(INT64_MAX));
    // The blocks after sound lost among them lie later than their places in the run say: their coming bounds a run of
    // their own.
    ahead = ahead.first(UntilALoss(samples, ahead));
    std::optional<int64_t> soonest;
    bool free = false;
    bool lastFree = false;
    int64_t place = samples;
    for (size_t i = 0; i < ahead.size(); ++i) {
        const Upcoming& next = ahead[i];
        const int64_t latest = ToSamples(next.arrivalMs - Ms(next.samples, m_rate) - delay) - place;
        // The rest of a frame that the SDK cut came with its first block: as freely as that did.
        const bool restOfFrame = cut && i > 0 && Ms(ahead[i - 1].samples, m_rate) == kSdkBlockMs &&
                                 next.stampAfter == ahead[i - 1].stampAfter + kSdkBlockMs &&
                                 next.arrivalMs - ahead[i - 1].arrivalMs <= 1;
        const bool cameFree = i > 0 && (2 * (next.arrivalMs - ahead[i - 1].arrivalMs) > Ms(next.samples, m_rate) ||
                                        (restOfFrame && lastFree));
        if (!soonest || latest < *soonest)
            soonest = latest;
        free = free || cameFree;
        lastFree = cameFree;
        place += next.samples;
    }
    if (!soonest || !free)
        return std::nullopt;
    m_blocksAhead = ahead.size();
    m_likeliest = *soonest;
    return soonest;
}

size_t CSoundClock::UntilALoss(int64_t samples, std::span<const Upcoming> ahead) const
{
    // Stamps in a row differ by whole steps: what all their differences have in common is a step or a few. The
    // stamps that the SDK estimates for the blocks it cuts after a frame's first step by 60 ms whatever the clock's.
    const auto estimated = [&](size_t i) {
        const int64_t lastSamples = i == 0 ? samples : ahead[i - 1].samples;
        const int64_t lastStamp = i == 0 ? 0 : ahead[i - 1].stampAfter;
        return Ms(lastSamples, m_rate) == kSdkBlockMs && ahead[i].stampAfter == lastStamp + kSdkBlockMs;
    };
    uint64_t common = 0;
    int64_t stampBefore = 0;
    for (size_t i = 0; i < ahead.size(); ++i) {
        if (estimated(i))
            continue;
        if (ahead[i].stampAfter > stampBefore)
            common = std::gcd(common, static_cast<uint64_t>(ahead[i].stampAfter - stampBefore));
        stampBefore = std::max(stampBefore, ahead[i].stampAfter);
    }
    const int64_t step = common == 0 ? kCoarsestStepMs : std::min(static_cast<int64_t>(common), kCoarsestStepMs);
    // A frame is a block and the blocks that the SDK cut after it.
    int64_t longestFrame = samples, frame = samples;
    for (size_t i = 0; i < ahead.size(); ++i) {
        frame = estimated(i) ? frame + ahead[i].samples : ahead[i].samples;
        longestFrame = std::max(longestFrame, frame);
    }
    // The frames begun within a step, between two that begin the step and the next, last as long as the step but
    // for part of one frame: where they fall short by more, sound was lost in that step, anywhere in it. The step of
    // the block asked of is its run's first, of which the run may have only the end.
    int64_t place = samples, stepStamp = 0, stepSamples = samples;
    std::optional<size_t> stepBegan; // Of the step being counted, but for the first.
    for (size_t i = 0; i < ahead.size(); ++i) {
        if (!estimated(i) && ToSamples(ahead[i].stampAfter) > place + ToSamples(step + kRunBreakMs))
            return i;
        if (!estimated(i) && ahead[i].stampAfter > stepStamp) {
            if (stepBegan && ahead[i].stampAfter - stepStamp == step &&
                stepSamples + longestFrame + ToSamples(kRunBreakMs) < ToSamples(step))
                return *stepBegan;
            stepStamp = ahead[i].stampAfter;
            stepSamples = 0;
            stepBegan = i;
        }
        stepSamples += ahead[i].samples;
        place += ahead[i].samples;
    }
    return ahead.size();
}

// Where a block may begin, as the stamps of the blocks read with it tell: each began at its stamp or later, at its
// place in the run, and before the stamp of a block that followed it in a later step.
CSoundClock::Bounds CSoundClock::ByTheStampsAhead(Bounds bounds, int64_t from, int64_t samples,
                                                  std::span<const Upcoming> ahead) const
{
    Bounds run = bounds;
    int64_t before = 0, place = samples, stampBefore = 0;
    // Past sound lost among them, a block's stamp lies later than its place by the loss: it bounds the run from above
    // still, but no longer from below.
    size_t unbroken = UntilALoss(samples, ahead);
    for (const Upcoming& next : ahead) {
        const int64_t at = from + ToSamples(next.stampAfter);
        if (unbroken > 0) {
            run.earliest = std::max(run.earliest, at - place);
            --unbroken;
        }
        if (next.stampAfter > stampBefore)
            run.latest = std::min(run.latest, at - before - 1);
        before = place;
        place += next.samples;
        stampBefore = next.stampAfter;
    }
    return run.earliest <= run.latest ? run : bounds;
}

// The latest the block can have begun, as its coming tells, or nothing when its coming tells nothing.
std::optional<int64_t> CSoundClock::LatestByArrival(uint64_t stamp, int64_t samples, std::optional<int64_t> arrivalMs,
                                                    std::span<const Upcoming> ahead)
{
    m_blocksAhead = 0;
    m_aheadBehindAPicture = 0;
    // Nor does it while the link hands over what it held, or while the last picture came much later than the one
    // before, its stamp going on, until the next tells whether the link held it.
    if (!arrivalMs || m_linkDelays.empty() || m_sentAsBegun >= kSentAsBegunToDoubt)
        return std::nullopt;
    // Of a run that begins held, the blocks read with it may.
    if (CameHeld(arrivalMs) || m_handedOverAlone)
        return m_place == 0 ? LatestByTheFreeAhead(samples, ahead) : std::nullopt;
    const std::vector<int64_t> placeBy = DelaysToPlaceBy();
    const int64_t delay = std::min(*std::ranges::min_element(m_linkDelays), std::ranges::min(placeBy));
    const int64_t latestMs = *arrivalMs - delay - Ms(samples, m_rate);
    const auto stampMs = static_cast<int64_t>(stamp);
    // A block that came before it can have been heard was sent as it began, not once heard: such a sender's blocks
    // tell nothing by when they come. Sent as it began, it came as much sooner as it lasts: one that came sooner
    // still is of a clock that the pictures do not share. Only pictures enough to show the link tell so: the delay of
    // a new clock's first picture or two lies above the link's least by as much as it varies, and a block weighed
    // against them seems to have come that much sooner.
    const int64_t sooner = stampMs - latestMs;
    if (m_linkDelays.size() >= kPicturesToGuess && sooner > kArrivalSlackMs + LinkSpread() / 2 &&
        sooner <= Ms(samples, m_rate) + kArrivalSlackMs + LinkSpread() && ++m_sentAsBegun >= kSentAsBegunToDoubt)
        return std::nullopt;
    const int64_t step = m_step == 0 ? kArrivalDoubtMs : static_cast<int64_t>(m_step);
    if (latestMs < stampMs - kArrivalDoubtMs || latestMs > stampMs + step + kArrivalDoubtMs)
        return std::nullopt;
    // The blocks of a run follow each other: the one that came soonest bounds them all. What the link takes is
    // taken off afresh, since it is known better with each picture.
    m_envelope.push_back(
        {ToSamples(*arrivalMs - Ms(samples, m_rate)) - m_place, SentBehindAPicture(stamp, samples), *arrivalMs});
    if (m_envelope.size() > kBlocksKept)
        m_envelope.pop_front();
    // Blocks that all come later than the run's soonest, by more than the link varies, follow sound that was lost
    // while the stamps did not show it: the run goes on from them. The pictures that place the run show how much the
    // link varies, those read ahead with them.
    const auto [leastShown, mostShown] = std::ranges::minmax(placeBy);
    if (m_envelope.size() > kLossShownBy) {
        const auto recent = std::ranges::min(std::ranges::subrange(m_envelope.end() - kLossShownBy, m_envelope.end()),
                                             {}, &Envelope::latestLessPlace);
        const auto soonest = std::ranges::min(m_envelope, {}, &Envelope::latestLessPlace);
        const int64_t varies = std::max(FreeLinkSpread(), mostShown - leastShown);
        if (recent.latestLessPlace - soonest.latestLessPlace > ToSamples(varies + kLossMs))
            m_envelope.erase(m_envelope.begin(), m_envelope.end() - kLossShownBy);
    }
    int64_t soonest = std::ranges::min(m_envelope, {}, &Envelope::latestLessPlace).latestLessPlace;
    // The blocks that followed it in its run bound it as those before it do: decided once they have come, its place
    // does not wait on chance in its own coming.
    int64_t place = m_place + samples;
    m_aheadBehindAPicture = 0;
    for (const Upcoming& next : ahead) {
        soonest = std::min(soonest, ToSamples(next.arrivalMs - Ms(next.samples, m_rate)) - place);
        place += next.samples;
        if (next.stampAfter >= 0 && SentBehindAPicture(stamp + static_cast<uint64_t>(next.stampAfter), next.samples))
            ++m_aheadBehindAPicture;
    }
    m_blocksAhead = ahead.size();
    const int64_t latest = soonest + m_place - ToSamples(delay);
    // Until the stamps have shown their step, its coming alone places a block. The soonest of n blocks took, on
    // average, spread / (n + 1) longer than the link's least delay, as the least of m pictures did spread / (m + 1):
    // a run of fewer blocks than there are pictures most likely began by the difference before the latest its coming
    // allows, and one of more blocks, as a run's first blocks are bounded by those that follow them, as much after it,
    // once enough pictures have shown the spread.
    // The delays of m pictures lie over (m - 1) / (m + 1) of the spread, on average: the few pictures at the start of
    // a recording show little of it. A stall that the pictures show is no part of it. A run that began before the
    // step was known is placed so to its end: when a stamp shared with the block before shows the step, often at the
    // run's second block, its soonest block is still one of two, and the latest its coming allows lies as far after
    // where the run began. Under a known step, a run of fewer blocks than pictures is placed so by half as much: the
    // soonest of one or a few blocks came late often, but now and then with the link's least delay, and then the whole
    // difference would put it as far before it was heard.
    const auto m = static_cast<int64_t>(placeBy.size());
    const int64_t n = DrawsOfTheLink() + static_cast<int64_t>(m_blocksAhead);
    const int64_t shown = ToSamples(std::min(mostShown - leastShown, kHeldMs));
    const int64_t later = m >= 2 && (n < m || m >= static_cast<int64_t>(kPicturesToPlaceLater))
                              ? shown * (m - n) / ((m - 1) * (n + 1))
                              : 0;
    m_likeliest = latest - (m_stepKnown && !m_placedByFew ? std::max<int64_t>(later, 0) / 2 : later);
    return latest;
}

} // namespace Qiv::Media
