#include "live/CSoundClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace Qiv::Live {
namespace {

// The bounds of this much sound are met at once. The camera's sound clock, up to 200 ppm off its stamps, moves
// 2 ms against them in it.
constexpr double kWindowMs = 10'000;
// Bounds that miss those before by more than this tell that the sound moved against its stamps. Less is the
// stamps' jitter, or the threads' in telling which picture came last.
constexpr double kBreakMs = 20;
// Stamps that move on by this much less than the sound between them are rounded to a step.
constexpr double kCoarseByMs = 2;
// Bounds this close tell where a stretch goes.
constexpr double kKnownWithinMs = 10;
constexpr double kYoungMs = 2000;
// Cameras send at least this many pictures a second.
constexpr double kLongestPictureIntervalMs = 200;
// Stamps to the ms bound a block to the ms that follows.
constexpr double kFineStepMs = 1;
constexpr double kNone = std::numeric_limits<double>::infinity();
// Records whose coming tells where a stretch began within this of each other came steadily: the midway of what they
// tell lies within the records' jitter of it. Further apart, some came late, in a burst or over a slow link.
constexpr double kSteadyArrivalsMs = 15;
// Blocks that came steadily this far after what stamps not yet shown to the ms allow show them coarse: more than
// the records' jitter.
constexpr double kArrivalsBehindMs = 5;
// So many blocks that came steadily tell that stamps are coarse: one may have come late alone.
constexpr size_t kLeastArrivals = 2;
// A step that this many moves of the stamps kept is the camera's.
constexpr int kSureStepMoves = 3;
// A picture further than this from a block's stamp is of another reading of the camera's clock.
constexpr double kFurthestPictureMs = 2000;

} // namespace

std::optional<int64_t> StampsApart(uint64_t a, uint64_t b)
{
    constexpr uint64_t kLongest32 = std::numeric_limits<uint32_t>::max();
    if (a <= kLongest32 && b <= kLongest32)
        return static_cast<int32_t>(static_cast<uint32_t>(a - b));
    const uint64_t distance = a > b ? a - b : b - a;
    if (distance > kLongest32)
        return std::nullopt;
    return a >= b ? static_cast<int64_t>(distance) : -static_cast<int64_t>(distance);
}

void CSoundClock::Begin(uint64_t firstStamp)
{
    m_firstStamp = firstStamp;
    m_bounds.clear();
    m_lastStamp.reset();
    m_lastPictureMs.reset();
    m_lateArrival.reset();
    m_broke = false;
}

std::optional<double> CSoundClock::Add(const Block& block)
{
    const std::optional<int64_t> sinceFirst = StampsApart(block.stamp, m_firstStamp);
    if (!sinceFirst)
        return std::nullopt;
    Bound bound{block.sinceStartMs, static_cast<double>(*sinceFirst) - block.sinceStartMs};
    std::optional<double> cameBy; // where the stretch began if the block ended as it came, burst or not
    if (block.pictureStamp && block.pictureStamp != m_stalePicture) {
        const std::optional<int64_t> picture = StampsApart(*block.pictureStamp, m_firstStamp);
        if (picture &&
            std::abs(static_cast<double>(*picture) - bound.byStamp - block.sinceStartMs) < kFurthestPictureMs) {
            bound.pictureMs = static_cast<double>(*picture);
            bound.endedMs = block.sinceStartMs + block.lengthMs;
            // The blocks that came before this picture ended before it was taken, and before the one after their
            // own: this one if it came right after, else one interval later.
            NotePictureStep(block.pictureStepMs);
            const double previous = *bound.pictureMs - static_cast<double>(block.pictureStepMs);
            for (auto earlier = m_bounds.rbegin(); earlier != m_bounds.rend() && earlier->pictureMs &&
                                                   !earlier->nextPictureMs && *earlier->pictureMs < *bound.pictureMs;
                 ++earlier) {
                const bool next = block.pictureStepMs > 0 && std::abs(*earlier->pictureMs - previous) < 1;
                earlier->nextPictureMs =
                    next ? *bound.pictureMs : std::min(*bound.pictureMs, *earlier->pictureMs + PictureInterval());
            }
            if (block.cameAfterPictureMs)
                cameBy = *bound.pictureMs + *block.cameAfterPictureMs - bound.endedMs;
            LeaveOutBurst(bound);
            if (bound.pictureMs && block.cameAfterPictureMs)
                bound.byArrival = *bound.pictureMs + *block.cameAfterPictureMs - bound.endedMs;
        }
    }

    // A block comes after the picture before it, so it ended after that picture was taken. One whose stamp, of a step
    // that is sure, puts its end well before that picture is of a reading of the camera's clock set back since: the
    // picture tells nothing of it, nor of the blocks that come beside it after, and the sound moved against its stamps.
    const bool stepSure = m_coarse ? m_stepMs > 0 && m_movesOnStep >= kSureStepMoves : ShownFine();
    const bool setBack =
        stepSure && bound.pictureMs && *bound.pictureMs - bound.endedMs > bound.byStamp + Step() + kBreakMs;
    if (setBack) {
        bound.pictureMs.reset();
        bound.byArrival.reset();
        m_stalePicture = block.pictureStamp;
    }

    // Stamps that move on by less than the sound between them are rounded to a step. A step that more sound
    // passed could also be a gap, and tells nothing yet.
    const std::optional<int64_t> moved = m_lastStamp ? StampsApart(block.stamp, *m_lastStamp) : std::nullopt;
    if (moved && *moved >= 0 && static_cast<double>(*moved) < block.sinceStartMs - m_lastSinceStartMs - kCoarseByMs) {
        m_coarse = true;
        m_coarseByPictures = false;
    }

    const Interval stamps = ByStamps();
    m_broke =
        !m_bounds.empty() && (bound.byStamp > stamps.high + kBreakMs || bound.byStamp + Step() < stamps.low - kBreakMs);
    if (const std::optional<Interval> pictures = ByPictures(); pictures && bound.pictureMs)
        m_broke = m_broke || *bound.pictureMs - bound.endedMs > pictures->high + kBreakMs;
    // Stamps of one clock move on by whole steps. Once the step is sure, stamps that move on by part of one are of a
    // clock set anew, whose steps lie elsewhere, not of a finer step.
    const bool offStep = m_coarse && m_stepMs > 0 && m_movesOnStep >= kSureStepMoves && moved && *moved > 0 &&
                         static_cast<uint64_t>(*moved) % m_stepMs != 0;
    // Coarse stamps that leave a pause in the sound unseen: two blocks running that came one after the other as their
    // sound goes, both later than the stamps let the stretch have begun and than the blocks that came steadily before.
    // The camera was away and its clock was set back, not a block held up on the way, which those after it overtake.
    bool cameLate = false;
    if (m_coarse && cameBy && *cameBy > ByStamps().high + kBreakMs) {
        const std::optional<Interval> steady = ByArrivals(kLeastArrivals);
        cameLate = m_lateArrival && std::abs(*cameBy - *m_lateArrival) <= kSteadyArrivalsMs;
        m_lateArrival = !cameLate && steady && *cameBy > steady->high + kBreakMs ? cameBy : std::nullopt;
    } else {
        m_lateArrival.reset();
    }
    m_broke = m_broke || (!m_bounds.empty() && (offStep || setBack || cameLate));
    if (m_broke) {
        m_bounds.clear();
    } else if (moved) {
        if (*moved > 0)
            m_commonStepMs = std::gcd(m_commonStepMs, static_cast<uint64_t>(*moved));
        // Stamps that move on by exactly the sound between them, which is a whole number of ms, are to the ms.
        const double sound = block.sinceStartMs - m_lastSinceStartMs;
        if (sound == std::floor(sound))
            (static_cast<double>(*moved) == sound ? m_stepsLikeSound : m_stepsUnlikeSound)++;
    }
    if (m_coarse && !m_broke && moved && *moved > 0) {
        const uint64_t step = std::gcd(m_stepMs, static_cast<uint64_t>(*moved));
        m_movesOnStep = step == m_stepMs ? m_movesOnStep + 1 : 0;
        m_stepMs = step;
    }
    m_lastStamp = block.stamp;
    m_lastSinceStartMs = block.sinceStartMs;

    m_bounds.push_back(bound);
    while (m_bounds.front().sinceStartMs < block.sinceStartMs - kWindowMs)
        m_bounds.pop_front();
    // Stamps to the ms of sound that is not a whole number of ms long move on by one ms more or less now and then.
    // Stamps that all move on by a multiple of a step, while the sound leaves them, are rounded to that step: the
    // stamps show it themselves, though what the blocks came beside may have shown it first.
    const auto [lowest, highest] = std::ranges::minmax(m_bounds, {}, &Bound::byStamp);
    if ((!m_coarse || m_coarseByPictures) && m_commonStepMs > 1 && highest.byStamp - lowest.byStamp >= kFineStepMs) {
        m_coarse = true;
        m_coarseByPictures = false;
        if (m_stepMs != m_commonStepMs)
            m_movesOnStep = 0;
        m_stepMs = m_commonStepMs;
    }
    // So are stamps that leave far behind what the pictures of a stretch's first seconds tell closely and without
    // contradiction, or, where the stamps have not shown themselves to be to the ms, what blocks that came steadily
    // tell by a few ms. A block of a clock set anew may come beside the last picture of the old one.
    const auto behind = [&](const std::optional<Interval>& told, double byMs) {
        return told && told->low > ByStamps().high + byMs;
    };
    const std::optional<Interval> pictures = ByPictures();
    const bool closeByPictures =
        pictures && pictures->low <= pictures->high && pictures->high - pictures->low <= kKnownWithinMs;
    if (!m_coarse && block.sinceStartMs < kYoungMs &&
        ((closeByPictures && behind(pictures, kBreakMs)) ||
         (!ShownFine() && behind(ByArrivals(kLeastArrivals), kArrivalsBehindMs)))) {
        m_coarse = true;
        m_coarseByPictures = true;
        m_stepMs = m_commonStepMs > 1 ? m_commonStepMs : 0;
        m_movesOnStep = 0;
    }
    return Estimate();
}

// Blocks that all came beside one picture, though more sound lies between them than between two pictures, were
// taken in a burst, late: what they came beside tells nothing of when they were heard.
void CSoundClock::LeaveOutBurst(Bound& bound)
{
    const double interval = std::min(PictureInterval(), kLongestPictureIntervalMs);
    const bool burst = m_lastPictureMs == bound.pictureMs && bound.endedMs - m_lastEndedMs > interval + kBreakMs;
    if (m_lastPictureMs != bound.pictureMs) {
        m_lastPictureMs = bound.pictureMs;
        m_lastEndedMs = bound.endedMs;
    }
    if (!burst)
        return;
    for (auto earlier = m_bounds.rbegin(); earlier != m_bounds.rend() && earlier->pictureMs == bound.pictureMs;
         ++earlier) {
        earlier->pictureMs.reset();
        earlier->byArrival.reset();
    }
    bound.pictureMs.reset();
}

// The pictures' interval is the middle of their last steps: a picture stamped a little early or late moves it not.
void CSoundClock::NotePictureStep(uint64_t stepMs)
{
    constexpr size_t kSteps = 15;
    if (stepMs == 0)
        return;
    m_pictureSteps.push_back(static_cast<double>(stepMs));
    if (m_pictureSteps.size() > kSteps)
        m_pictureSteps.pop_front();
}

double CSoundClock::PictureInterval() const
{
    if (m_pictureSteps.empty())
        return kNone;
    std::vector<double> steps(m_pictureSteps.begin(), m_pictureSteps.end());
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

double CSoundClock::Step() const
{
    if (!m_coarse)
        return kFineStepMs;
    return m_stepMs ? static_cast<double>(m_stepMs) : kNone;
}

CSoundClock::Interval CSoundClock::ByStamps() const
{
    Interval interval{-kNone, kNone};
    if (m_bounds.empty())
        return interval;
    double lowest = kNone;
    for (const Bound& bound : m_bounds) {
        interval.low = std::max(interval.low, bound.byStamp);
        lowest = std::min(lowest, bound.byStamp);
    }
    interval.high = lowest + Step();
    return interval;
}

std::optional<CSoundClock::Interval> CSoundClock::ByPictures() const
{
    std::optional<Interval> interval;
    for (const Bound& bound : m_bounds) {
        if (!bound.pictureMs)
            continue;
        if (!interval)
            interval = Interval{-kNone, kNone};
        interval->low = std::max(interval->low, *bound.pictureMs - bound.endedMs);
        if (bound.nextPictureMs)
            interval->high = std::min(interval->high, *bound.nextPictureMs - bound.endedMs);
    }
    return interval;
}

// The blocks' coming, where it was steady.
std::optional<CSoundClock::Interval> CSoundClock::ByArrivals(size_t least) const
{
    Interval interval{kNone, -kNone};
    size_t count = 0;
    for (const Bound& bound : m_bounds) {
        if (!bound.byArrival)
            continue;
        ++count;
        interval.low = std::min(interval.low, *bound.byArrival);
        interval.high = std::max(interval.high, *bound.byArrival);
    }
    if (count < least || interval.high - interval.low > kSteadyArrivalsMs)
        return std::nullopt;
    return interval;
}

// Whether the stamps' moves showed them to the ms.
bool CSoundClock::ShownFine() const
{
    return m_commonStepMs == 1 || (m_stepsLikeSound > 0 && m_stepsUnlikeSound == 0);
}

double CSoundClock::Estimate()
{
    // Midway, of bounds that may leave each other by the stamps' or the pictures' jitter.
    const auto midway = [](const Interval& interval) {
        return interval.high == kNone ? interval.low : (interval.low + interval.high) / 2;
    };
    const Interval stamps = ByStamps();
    const std::optional<Interval> pictures = ByPictures();
    // Known once the stamps are seen to be to the ms, or once the bounds are close.
    const auto close = [](const Interval& interval) { return interval.high - interval.low <= kKnownWithinMs; };
    const bool fine = !m_coarse && ShownFine();
    m_known = fine || (pictures && pictures->low <= pictures->high && close(*pictures));
    if (stamps.low > stamps.high)
        return midway(stamps);
    m_known = m_known || (m_coarse && close(stamps));
    if (!pictures)
        return midway(stamps);
    // The stamps bound it; the pictures, which tell it only as well as the threads can, say where within.
    const Interval both{std::max(stamps.low, pictures->low), std::min(stamps.high, pictures->high)};
    if (both.low > both.high)
        return std::clamp(midway(*pictures), stamps.low, stamps.high);
    m_known = m_known || (m_coarse && close(both));
    // Within them, blocks that came steadily tell where more closely than what they came beside.
    const std::optional<Interval> arrivals = ByArrivals();
    if (!arrivals)
        return midway(both);
    // Steady enough to use is close enough to know, and leaves the records' own jitter well inside: a real link's
    // few ms more moves no decision.
    m_known = m_known || (ByArrivals(kLeastArrivals) && arrivals->high >= both.low && arrivals->low <= both.high);
    return std::clamp(midway(*arrivals), both.low, both.high);
}

} // namespace Qiv::Live
