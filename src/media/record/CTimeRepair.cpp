#include "media/record/CTimeRepair.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Qiv::Media {
namespace {

// Times are counted in samples of the sound, so that the sound written is counted exactly whatever its blocks last.
constexpr int64_t kPerMs = CTimeRepair::kSamplesPerMs;
constexpr int64_t kBytesPerSample = 2; // 16-bit mono.

constexpr int64_t Ms(int64_t ms)
{
    return ms * kPerMs;
}

constexpr int64_t kSlot = Ms(60); // A camera sends its audio in blocks of about this length.
constexpr int64_t kMaxSilence = CTimeRepair::kMaxSilenceBytes / kBytesPerSample;
constexpr int64_t kJump = Ms(3000); // A gap this long is cut out; a shorter one is kept.
// A gap this long between blocks in a row is a break in the sound, not rounding or jitter.
constexpr int64_t kRunBreak = Ms(10);
// What remains of a jump or a step back in the video. With sound it is longer than a picture of a file of 30 a second,
// which puts a picture that comes closer than that in the place after, away from its sound.
constexpr int64_t kSeam = Ms(30);
constexpr int64_t kSeamWithSound = Ms(40);
constexpr int64_t kFilePicture = Ms(33); // A picture of a file of 30 a second, in whole ms.
constexpr int64_t kApart = Ms(1500);     // Streams this far apart do not tell the same time.
constexpr int64_t kInStep = Ms(500);     // Streams this close do, and differ only in their delay.
constexpr int64_t kStrayAudioWait = Ms(1000);
// Sound that comes this long after the block before, not as a camera sends it, may be of a clock set again.
constexpr Clock::duration kAudioPause = std::chrono::milliseconds(300);
constexpr int64_t kJitter = Ms(40); // A picture stamped this much before the one before is late, not of a new clock.
// Stamps to the ms may be a little off either way: within this much, sound follows the sound written.
constexpr int64_t kStampJitter = Ms(2);
// Frames whose delays, when they came less their stamps, differ this much more than their stamps' step allows are
// of two clocks. Pictures whose delays differ this much are of a clock set again.
constexpr int64_t kClocksApartMs = 150;
constexpr size_t kFreeAfterHandOver = 6; // Blocks that came as a link went again, read on to after those it held.
constexpr int64_t kNewClockMs = 100;
constexpr int64_t kStepsAlikeMs = 15; // Pictures in a row whose stamps step this much alike go on on one clock.
constexpr size_t kPicturesRemembered = 512;
constexpr int64_t kLongestPictureStepMs = 1000; // A camera takes a picture a second at the least.
// A picture that came this much sooner after the one before than its stamp is on from that one's came held with it.
constexpr int64_t kHeldMs = 50;
constexpr int64_t kLostWhileHeldMs = 5000; // The longest loss of pictures read across within a handover.
constexpr size_t kLinksRemembered = 50;    // Two seconds of pictures: among them, one that came without delay.
// Pictures of one clock that show how soon they come: the least of so many delays is within half their spread of the
// link's least.
constexpr size_t kLinksToJudge = 3;
// The least that the delays of one clock's pictures are taken to vary by: their stamps and their coming are in ms.
constexpr int64_t kLinkVariesMs = 10;
// The most blocks of a coarse run read ahead of one for their coming: a second of frames of 40 ms.
constexpr size_t kRunAheadBlocks = 25;

int64_t InMs(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Drops the top bits, so that no sum of stamps and shifts overflows whatever a peer sends.
int64_t ToTime(uint64_t stamp)
{
    constexpr uint64_t kMask = (uint64_t{1} << 52) - 1;
    return static_cast<int64_t>(stamp & kMask) * kPerMs;
}

uint64_t Masked(uint64_t stamp)
{
    return stamp & ((uint64_t{1} << 52) - 1);
}

uint64_t ToStamp(int64_t time)
{
    return static_cast<uint64_t>(time >= 0 ? time / kPerMs : (time - kPerMs + 1) / kPerMs);
}

// Whether a camera's 32-bit stamps `apart` step as stamps to the ms do after a block of `ms`.
bool StepsBy(uint64_t apart, int64_t ms)
{
    return std::abs(static_cast<int64_t>(static_cast<uint32_t>(apart)) - ms) <= kStampJitter / kPerMs;
}

uint32_t ToBytes(int64_t samples)
{
    return static_cast<uint32_t>(samples * kBytesPerSample);
}

int64_t WholeSlots(int64_t duration)
{
    return duration / kSlot * kSlot;
}

} // namespace

// A stamp below the last one that goes on from it across the 32-bit wrap is counted on from it: as the stamps step, by
// at most `most` ms, or as the frames came, their link the same. A stamp that does not go on from the last one, as of
// a clock set again, is counted as near the other stream's latest as a wrap either way allows: that stream's clock may
// have wrapped while this one was away, or be about to.
uint64_t CTimeRepair::CameraClock::Read(uint64_t stamp, int64_t most, std::optional<Clock::time_point> arrival,
                                        const CameraClock& other)
{
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    stamp = Masked(stamp);
    const std::optional<int64_t> arrivalMs = arrival ? std::optional(InMs(*arrival)) : std::nullopt;
    const auto goesOn = [&](uint64_t forward) {
        const bool linkKept = arrivalMs && lastArrivalMs &&
                              std::abs(*arrivalMs - *lastArrivalMs - static_cast<int64_t>(forward)) < kNewClockMs;
        return static_cast<int64_t>(forward) <= most || linkKept;
    };
    const bool wrapped = last && stamp < *last && *last < kWrap && goesOn(stamp + kWrap - *last);
    if (wrapped)
        wraps += kWrap;
    else if (other.unwrapped && stamp < kWrap && (!last || stamp < *last || !goesOn(stamp - *last))) {
        const auto from = [&](uint64_t value) {
            return value > *other.unwrapped ? value - *other.unwrapped : *other.unwrapped - value;
        };
        for (const uint64_t near : {other.wraps, other.wraps + kWrap, other.wraps - std::min(other.wraps, kWrap)}) {
            if (from(stamp + near) < from(stamp + wraps))
                wraps = near;
        }
    }
    last = stamp;
    lastArrivalMs = arrivalMs;
    unwrapped = stamp + wraps;
    return *unwrapped;
}

bool CTimeRepair::NeedsAudioCameAt(std::optional<Clock::time_point> came) const
{
    if (!NeedsAudio() || !came || !m_video || !m_video->arrival)
        return NeedsAudio();
    // While the wait for sound has run out, a picture goes as it comes, before any block that came after it, but for
    // one far ahead, which the first look makes wait for its sound again.
    const bool late = m_audioLate && (m_video->seen || !m_begun || !IsFarAhead(m_video->time));
    return *came <= *m_video->arrival + kAudioWait && !(late && *m_video->arrival < *came);
}

void CTimeRepair::PutVideo(uint64_t stamp, std::optional<Clock::time_point> arrival)
{
    const uint64_t before = m_videoClock.unwrapped.value_or(0);
    if (m_videoClock.last &&
        static_cast<uint32_t>(Masked(stamp) - *m_videoClock.last) > static_cast<uint32_t>(kLongestPictureStepMs))
        m_videoClockBroke = arrival;
    stamp = m_videoClock.Read(stamp, std::min(m_videoClock.step, kLongestPictureStepMs) + kStepsAlikeMs, arrival,
                              m_audioClock);
    m_videoClock.step = static_cast<int64_t>(stamp - before);
    m_video = Video{.time = ToTime(stamp) + m_videoShift, .arrival = arrival};
    if (arrival) {
        m_video->link = InMs(*arrival) - static_cast<int64_t>(Masked(stamp));
        m_video->stamp = static_cast<int64_t>(Masked(stamp));
    }
}

void CTimeRepair::PutAudio(uint64_t stamp, uint32_t bytes, bool split, std::optional<Clock::time_point> arrival)
{
    const int64_t samples = bytes / kBytesPerSample;
    const uint64_t cameraStamp = stamp;
    // A run, as far as the stamps alone tell: each steps from the last by that block's length.
    m_blocksInRun =
        m_audioPut && !split && StepsBy(cameraStamp - m_lastPutStamp, m_audioClock.step) ? m_blocksInRun + 1 : 0;
    const uint64_t stampBefore = std::exchange(m_lastPutStamp, cameraStamp);
    m_audioPut = true;
    stamp = m_audioClock.Read(stamp, m_audioClock.step + StampStepMs() + kNewClockMs, arrival, m_videoClock);
    m_audioClock.step = samples / kPerMs; // The length of the last block: stamps to the ms step by it.
    m_audio = Audio{.time = ToTime(stamp) + m_audioShift,
                    .latest = ToTime(stamp) + m_audioShift,
                    .duration = samples,
                    .arrival = arrival,
                    .rawStamp = Masked(stamp),
                    .split = split};
    // The file's first block has none before it: its sound begins there, as after a pause.
    const bool first = !m_lastAudioArrival;
    if (arrival) {
        m_audio->link = InMs(*arrival) - samples / kPerMs - static_cast<int64_t>(Masked(stamp));
        m_audio->stamp = static_cast<int64_t>(Masked(stamp));
        m_audio->pause = *arrival - m_lastAudioArrival.value_or(*arrival);
        m_lastAudioArrival = arrival;
    }
    m_audio->aheadStamp = cameraStamp;
    // The sound clock has learnt of every picture that came no later than the block before what it has learnt is
    // asked: read from a backlog, the held picture is put with the block and not yet seen, while read as frames come
    // it was seen before the block came. A block that came sooner after its stamp than that picture's link allows is
    // of a clock set on since: read as frames come, that clock's pictures, which came before the block, had been
    // weighed, and the held one alone would weigh the block by a link it did not come over.
    if (m_video && m_video->arrival && arrival && *m_video->arrival <= *arrival &&
        m_audio->link >= m_video->link - kClocksApartMs)
        TellSoundClock();
    // A run's first block, or a frame's that the SDK cut, is placed by the link as the pictures show it.
    if (arrival && m_blocksInRun == 0 &&
        !(split && static_cast<uint32_t>(cameraStamp - stampBefore) == kSlot / kPerMs)) {
        m_audio->picturesUntil = *arrival + kPicturesAhead;
        m_audio->picturesDone = false;
        // So are the blocks that came in that time, where the stamps do not place them: stamps whose step is known to
        // be coarser than a ms, that have shown themselves coarse but not yet by how much, or that step with their
        // blocks but that the blocks' coming has shown coarse.
        if (!split && m_soundClock.IsStepKnown() && m_soundClock.IsCoarse()) {
            m_audio->runAheadDone = false;
            m_audio->runAheadByStampsDone = false;
            m_audio->runAheadUntil = *arrival + kRunAheadByComing;
            m_audio->runAheadStamp = cameraStamp;
        }
    }
    // Whether it waits is decided by the records and what the sound clock has learnt so far, never by what is at hand.
    if (const size_t wanted =
            arrival ? m_soundClock.BlocksToJudge(m_blocksInRun, m_audio->rawStamp, samples, InMs(*arrival)) : 0;
        !split && wanted > 0) {
        m_audio->aheadWanted = wanted;
        m_audio->aheadDone = false;
        // No longer than a picture waits for its sound: the pictures behind it wait as long.
        const auto until =
            std::chrono::milliseconds(static_cast<int64_t>(wanted) * (samples / kPerMs) + kClocksApartMs);
        m_audio->aheadUntil = *arrival + std::min<Clock::duration>(until, kAudioWait);
    } else if (const uint64_t step = m_soundClock.StepShownBy(Masked(stamp));
               arrival && step > 1 && cameraStamp != stampBefore &&
               !(split && static_cast<uint32_t>(cameraStamp - stampBefore) == kSlot / kPerMs)) {
        // A block that begins a step of coarse stamps, and that the next came with as a link hands over what it held,
        // reads on up to the next step, as far as the blocks go on as a camera sends them, up to as long as a picture
        // waits for its sound.
        const int64_t least = std::min<int64_t>(std::max<int64_t>(samples / kPerMs, 1), kSlot / kPerMs);
        m_audio->stepAhead = step;
        m_audio->samplesOfStep = m_audio->lastAheadSamples = m_audio->firstFrame = m_audio->lastFrame = samples;
        m_audio->aheadWanted = static_cast<size_t>(static_cast<int64_t>(step) / least) + 2;
        m_audio->aheadDone = false;
        m_audio->aheadUntil = *arrival + kAudioWait;
    } else if (arrival && !split && !m_soundClock.IsStepKnown()) {
        // Before the stamps have shown their step, the blocks that follow a block in its run tell by their stamps
        // where the run may begin, when they step by more than their blocks last.
        m_audio->aheadWanted = CSoundClock::kBlocksToJudge - 1;
        m_audio->aheadDone = false;
        m_audio->aheadForStamps = true;
        const auto until =
            std::chrono::milliseconds(static_cast<int64_t>(m_audio->aheadWanted) * (samples / kPerMs) + kClocksApartMs);
        m_audio->aheadUntil = *arrival + std::min<Clock::duration>(until, kAudioWait);
    }
    // A frame that the SDK cut, that came after a pause as a camera does not send its sound, or that begins the sound
    // of the file, reads on through the frames that came with it.
    if (arrival && split && static_cast<uint32_t>(cameraStamp - stampBefore) != kSlot / kPerMs &&
        (first || m_audio->pause.value_or(Clock::duration{}) >= kAudioPause)) {
        m_audio->cutAheadDone = false;
        m_audio->cutLastStamp = m_audio->cutFrameStamp = cameraStamp;
        if (!m_audio->aheadUntil)
            m_audio->aheadUntil = *arrival + kAudioWait;
    }
}

// Whether stamps `apart` may be those of a block of `ms` and the next, while the stamps have not shown their step: the
// next block's stamp is no earlier, and no later than the block's length and the coarsest step they may have allow.
bool CTimeRepair::StepsWithin(uint64_t apart, int64_t ms) const
{
    return !m_soundClock.IsStepKnown() &&
           static_cast<int64_t>(static_cast<uint32_t>(apart)) <= ms + m_soundClock.CoarsestStep();
}

bool CTimeRepair::WantsAudioAhead() const
{
    return m_recordAudio && m_audio && !m_audio->bounded &&
           (!m_audio->aheadDone || !m_audio->runAheadDone || !m_audio->cutAheadDone);
}

void CTimeRepair::AudioAhead(uint64_t stamp, uint32_t bytes, bool split, bool pcm,
                             std::optional<Clock::time_point> arrival)
{
    if (!WantsAudioAhead())
        return;
    Audio& held = *m_audio;
    if (!held.runAheadDone)
        AheadInCoarseRun(stamp, bytes, split, pcm, arrival);
    if (!held.cutAheadDone)
        AheadOfCutFrame(stamp, bytes, split, pcm, arrival);
    if (held.aheadDone)
        return;
    if (held.stepAhead > 0) {
        AheadToNextStep(stamp, bytes, pcm, arrival);
        return;
    }
    const int64_t lastSamples = held.ahead.empty() ? held.duration : held.ahead.back().samples;
    const int64_t lastArrival = held.ahead.empty() ? InMs(*held.arrival) : held.ahead.back().arrivalMs;
    // Where the run breaks, or the time it would have come by has passed, what follows tells nothing of the held block.
    if (!pcm || split || !arrival || *arrival > *held.aheadUntil ||
        !(StepsBy(stamp - held.aheadStamp, lastSamples / kPerMs) ||
          StepsWithin(stamp - held.aheadStamp, lastSamples / kPerMs)) ||
        InMs(*arrival) - lastArrival >
            static_cast<int64_t>(static_cast<uint32_t>(stamp - held.aheadStamp)) + kClocksApartMs) {
        held.aheadDone = true;
        return;
    }
    const int64_t after = (held.ahead.empty() ? 0 : held.ahead.back().stampAfter) +
                          static_cast<int64_t>(static_cast<uint32_t>(stamp - held.aheadStamp));
    held.aheadStamp = stamp;
    held.ahead.push_back({.samples = bytes / kBytesPerSample, .arrivalMs = InMs(*arrival), .stampAfter = after});
    held.aheadDone = held.ahead.size() >= held.aheadWanted && !ReadsOnThroughHandOver();
}

// Whether the held block came within a ms of the blocks read after it, as a link hands over what it held.
bool CTimeRepair::CameWithTheBlocksAhead() const
{
    const Audio& held = *m_audio;
    return !held.split && !held.ahead.empty() && held.ahead.front().arrivalMs - InMs(*held.arrival) <= 1;
}

// Whether the held block reads on past the blocks it waits for: the link handed it over with the blocks after it, so
// reading those costs no time, and the stamps and the coming of the few that came after them, as the link went again,
// bound where a run that begins held began, as what came at once cannot.
bool CTimeRepair::ReadsOnThroughHandOver() const
{
    const Audio& held = *m_audio;
    if (!CameWithTheBlocksAhead())
        return false;
    size_t free = 0;
    for (size_t i = 1; i < held.ahead.size(); ++i)
        if (free > 0 || held.ahead[i].arrivalMs - held.ahead[i - 1].arrivalMs > 1)
            ++free;
    return free < kFreeAfterHandOver;
}

// The blocks that go on from the held one under coarse stamps, each stamped no later than the step after the one
// before ends (a second, while the stamps have not shown how long a step is), and that came as a camera sends them, up
// to the time its pictures are read to.
void CTimeRepair::AheadInCoarseRun(uint64_t stamp, uint32_t bytes, bool split, bool pcm,
                                   std::optional<Clock::time_point> arrival)
{
    Audio& held = *m_audio;
    const int64_t lastSamples = held.ahead.empty() ? held.duration : held.ahead.back().samples;
    const int64_t lastArrival = held.ahead.empty() ? InMs(*held.arrival) : held.ahead.back().arrivalMs;
    const auto apart = static_cast<int64_t>(static_cast<uint32_t>(stamp - held.runAheadStamp));
    if (!pcm || split || !arrival || *arrival > *held.runAheadUntil ||
        apart > lastSamples / kPerMs + StampStepMs() + kStampJitter / kPerMs ||
        InMs(*arrival) - lastArrival > apart + kClocksApartMs) {
        held.runAheadDone = true;
        return;
    }
    held.runAheadStamp = stamp;
    const int64_t after = (held.ahead.empty() ? 0 : held.ahead.back().stampAfter) + apart;
    held.runAheadByStampsDone = held.runAheadByStampsDone || *arrival > *held.arrival + kRunAheadOfFew;
    held.ahead.push_back({.samples = bytes / kBytesPerSample, .arrivalMs = InMs(*arrival), .stampAfter = after});
    const bool enough = held.ahead.size() + 1 >= CSoundClock::kBlocksToJudge && !ReadsOnThroughHandOver();
    if (!held.runAheadByStampsDone)
        held.runAheadByStamps = held.ahead.size();
    held.runAheadByStampsDone = held.runAheadByStampsDone || enough;
    held.runAheadDone = held.ahead.size() + 1 >= kRunAheadBlocks && !ReadsOnThroughHandOver();
}

// The blocks that go on from a held frame that the SDK cut: the rest of each frame, stamped after its first block by
// 60 ms a block, and the frames after it, each stamped no sooner than the one before and no later than the coarsest
// step the stamps may have after it ends. Read while the first frame after it came with it, as a link hands over what
// it held, and on to a few blocks that came as the link went again.
void CTimeRepair::AheadOfCutFrame(uint64_t stamp, uint32_t bytes, bool split, bool pcm,
                                  std::optional<Clock::time_point> arrival)
{
    Audio& held = *m_audio;
    const bool any = !held.ahead.empty();
    const int64_t lastSamples = any ? held.ahead.back().samples : held.duration;
    const int64_t lastArrival = any ? held.ahead.back().arrivalMs : InMs(*held.arrival);
    const int64_t lastAfter = any ? held.ahead.back().stampAfter : 0;
    const int64_t frameMs = lastAfter - held.cutFrameAfter + lastSamples / kPerMs;
    const bool restOfFrame = lastSamples == kSlot &&
                             static_cast<uint32_t>(stamp - held.cutLastStamp) == static_cast<uint32_t>(kSlot / kPerMs);
    const auto apart = static_cast<int64_t>(static_cast<int32_t>(stamp - held.cutFrameStamp));
    const bool nextFrame =
        !restOfFrame && apart >= 0 && apart <= frameMs + std::max<int64_t>(m_soundClock.CoarsestStep(), 1);
    const int64_t after = restOfFrame ? lastAfter + kSlot / kPerMs : held.cutFrameAfter + apart;
    const bool free = arrival && InMs(*arrival) - lastArrival > 1;
    if (!pcm || !split || !arrival || *arrival > *held.aheadUntil || !(restOfFrame || nextFrame) ||
        InMs(*arrival) - lastArrival > std::max<int64_t>(after - lastAfter, 0) + kClocksApartMs ||
        (nextFrame && held.cutFrames == 0 && free)) {
        held.cutAheadDone = true;
        return;
    }
    if (nextFrame) {
        held.cutFrameStamp = stamp;
        held.cutFrameAfter = after;
        ++held.cutFrames;
    }
    held.cutLastStamp = stamp;
    if (free)
        ++held.cutFree;
    held.ahead.push_back({.samples = bytes / kBytesPerSample, .arrivalMs = InMs(*arrival), .stampAfter = after});
    held.cutAheadDone = held.cutFree >= kFreeAfterHandOver;
}

bool CTimeRepair::WantsVideoAhead() const
{
    return m_recordAudio && m_audio && !m_audio->bounded && !m_audio->picturesDone;
}

void CTimeRepair::VideoAhead(uint64_t stamp, std::optional<Clock::time_point> arrival)
{
    if (!WantsVideoAhead())
        return;
    Audio& held = *m_audio;
    if (!arrival || *arrival > *held.picturesUntil) {
        held.picturesDone = true;
        return;
    }
    held.pictures.push_back({.stamp = Masked(stamp), .arrival = *arrival});
}

// The pictures read ahead of the held block that came after the last picture put, their stamps counted on from it
// across the 32-bit wrap, up to one that does not go on from the one before. Which pictures the pump had put by the
// time the block is weighed, and which it had only read, depends on when it read; those after the last put do not.
std::vector<CSoundClock::PictureAhead> CTimeRepair::PicturesAfterTheLastPut() const
{
    std::vector<CSoundClock::PictureAhead> after;
    if (!m_videoClock.last || !m_videoClock.unwrapped || !m_videoClock.lastArrivalMs)
        return after;
    // A block that came before the first picture of a clock set again is placed by the pictures weighed with it: those
    // read ahead go on from a picture that came after it, and placed it later than it was heard.
    if (m_videoClockBroke && m_audio->arrival && *m_videoClockBroke > *m_audio->arrival)
        return after;
    const std::vector<PictureRead>& read = m_audio->pictures;
    const auto isLastPut = [&](const PictureRead& picture) {
        return picture.stamp == *m_videoClock.last && InMs(picture.arrival) == *m_videoClock.lastArrivalMs;
    };
    auto from = std::find_if(read.rbegin(), read.rend(), isLastPut).base();
    if (from == read.begin()) // Put before it was read.
        from = std::ranges::find_if(
            read, [&](const PictureRead& picture) { return InMs(picture.arrival) >= *m_videoClock.lastArrivalMs; });
    uint64_t stamp = *m_videoClock.last;
    uint64_t unwrapped = *m_videoClock.unwrapped;
    int64_t lastArrival = *m_videoClock.lastArrivalMs;
    for (auto picture = from; picture != read.end(); ++picture) {
        const auto forward = static_cast<uint32_t>(picture->stamp - stamp);
        // Pictures lost while the link held them leave a gap in the stamps that their coming does not show: the clock
        // went on.
        const int64_t came = InMs(picture->arrival) - std::exchange(lastArrival, InMs(picture->arrival));
        const bool lostWhileHeld = forward <= static_cast<uint32_t>(kLostWhileHeldMs) && came + kHeldMs < forward;
        if (forward > static_cast<uint32_t>(kLongestPictureStepMs) && !lostWhileHeld)
            break;
        stamp = picture->stamp;
        unwrapped += forward;
        after.push_back({.stamp = Masked(unwrapped), .arrivalMs = InMs(picture->arrival)});
    }
    return after;
}

// What came with the held block, as a link hands over what it held, up to the first block of the next step.
void CTimeRepair::AheadToNextStep(uint64_t stamp, uint32_t bytes, bool pcm, std::optional<Clock::time_point> arrival)
{
    Audio& held = *m_audio;
    const auto into = static_cast<uint32_t>(stamp - held.aheadStamp);
    held.aheadDone = true;
    // A pause longer than a block lasts and the link varies is not how a camera sends its sound: some was lost.
    const int64_t lastArrival = held.lastAheadArrival.value_or(InMs(*held.arrival));
    if (!pcm || !arrival || *arrival > *held.aheadUntil ||
        (!held.lastAheadArrival && InMs(*arrival) - InMs(*held.arrival) > 1) ||
        InMs(*arrival) - lastArrival > held.lastAheadSamples / kPerMs + kClocksApartMs || into > held.stepAhead)
        return;
    held.lastAheadArrival = InMs(*arrival);
    held.lastAheadSamples = bytes / kBytesPerSample;
    // The next frame, which begins on a step's stamp, came within a ms of the held block's.
    if ((into == 0 || into == held.stepAhead) && held.split && InMs(*arrival) - InMs(*held.arrival) <= 1)
        held.frameCameWithNext = true;
    if (into == held.stepAhead) {
        held.toNextStep = CSoundClock::ToNextStep{.step = held.stepAhead,
                                                  .samples = held.samplesOfStep,
                                                  .firstFrame = held.firstFrame,
                                                  .lastFrame = held.lastFrame};
        return;
    }
    // A block stamped as its step begins a frame; the SDK stamps the rest of a frame it cut after it.
    const int64_t samples = bytes / kBytesPerSample;
    if (into == 0) {
        held.lastFrame = samples;
        held.firstFrameEnded = true;
    } else {
        held.lastFrame += samples;
        if (!held.firstFrameEnded)
            held.firstFrame += samples;
    }
    held.samplesOfStep += samples;
    held.aheadDone = ++held.blocksOfStep >= held.aheadWanted;
}

void CTimeRepair::NextAudioCame(Clock::time_point arrival, uint32_t bytes)
{
    if (m_audio && !m_audio->nextArrival) {
        m_audio->nextArrival = arrival;
        m_audio->nextSamples = bytes / kBytesPerSample;
    }
}

// Whether the record after the held block came within a ms of it.
bool CTimeRepair::CameWithNext() const
{
    return m_audio->arrival && m_audio->nextArrival && InMs(*m_audio->nextArrival) - InMs(*m_audio->arrival) <= 1;
}

// What the sound clock makes of the held block is asked when the block is weighed against a picture, not when it is
// put: the pictures put by then are the same however far behind the pump reads.
void CTimeRepair::Bound()
{
    if (m_audio->bounded)
        return;
    if (m_video && m_video->toldLater && !OfTheLinkBeforeTheNewClock())
        TellSoundClock();
    std::optional<int64_t> arrivalMs;
    if (m_audio->arrival)
        arrivalMs = InMs(*m_audio->arrival);
    const bool withNext = CameWithNext();
    // Of a coarse run's blocks read ahead, the first, those that came in the time that their stamps are read in, bound
    // it by their stamps too; the rest by their coming alone. Sound lost among them would move their places in the
    // run, and so what their stamps bound, but not what their coming does: a block after a loss came later than its
    // place puts it, and the soonest of the others bounds the run.
    const std::span<const CSoundClock::Upcoming> coming(m_audio->ahead);
    const std::span<const CSoundClock::Upcoming> read =
        m_audio->runAheadUntil ? coming.first(std::min(m_audio->runAheadByStamps, coming.size())) : coming;
    // The blocks that followed it in its run go on from it: each began no sooner than its stamp, at its place, and
    // the block before one stamped in a later step began before that stamp. Sound lost among them puts those after
    // the loss later than their places: they bound it from above still, but no longer from below.
    int64_t runLater = 0;
    std::optional<int64_t> runBefore;
    int64_t place = m_audio->duration, before = 0, stampBefore = 0;
    bool stepWithTheBlocks = !read.empty();
    size_t unbroken = m_soundClock.UntilALoss(m_audio->duration, read);
    for (const CSoundClock::Upcoming& next : m_audio->split ? std::span<const CSoundClock::Upcoming>{} : read) {
        if (unbroken > 0) {
            runLater = std::max(runLater, next.stampAfter * kPerMs - place);
            --unbroken;
        }
        stepWithTheBlocks = stepWithTheBlocks && std::abs(next.stampAfter * kPerMs - place) <= kPerMs;
        if (next.stampAfter > stampBefore)
            runBefore = std::min(runBefore.value_or(INT64_MAX), next.stampAfter * kPerMs - before - 1);
        before = place;
        place += next.samples;
        stampBefore = next.stampAfter;
    }
    // The pictures read ahead go on from the held one only once the sound clock has been told of it.
    const bool picturesGoOn = !m_video || m_video->told;
    // Blocks read for their stamps alone bound it by their stamps, but for one that the link handed over with them:
    // the few that came as the link went again, read on through the handover, tell where its run began. Where their
    // stamps step on with their blocks to the ms, their coming bounds it too, as the soonest of a run bounds its first
    // block: one that came late, as a link that varies delays a block now and then, is not placed by its own coming
    // alone. Stamps that stand still from block to block show a coarse step, within which only its own coming
    // tells where it lies.
    std::span<const CSoundClock::Upcoming> ahead =
        m_audio->aheadForStamps && !CameWithTheBlocksAhead() ? std::span<const CSoundClock::Upcoming>{} : read;
    // Of the blocks of its run read ahead, those that came after its pictures were read to bound it only while few
    // pictures of the link have been weighed: it is read so far in case, and whether it has been is known only now.
    // A block that the link handed over with them keeps all that it read on through the handover: the few that came
    // as the link went again bound where its run began.
    if (m_audio->runAheadUntil && !m_soundClock.LinkShownByFew() && !CameWithTheBlocksAhead()) {
        const int64_t until = InMs(*m_audio->picturesUntil);
        ahead = ahead.first(static_cast<size_t>(
            std::ranges::find_if(ahead, [&](const CSoundClock::Upcoming& next) { return next.arrivalMs > until; }) -
            ahead.begin()));
    }
    const CSoundClock::Bounds bounds = m_soundClock.Block(
        m_audio->rawStamp, m_audio->duration, arrivalMs, m_audio->split, withNext, withNext ? m_audio->nextSamples : 0,
        ahead, m_audio->toNextStep, runLater, runBefore,
        picturesGoOn ? PicturesAfterTheLastPut() : std::vector<CSoundClock::PictureAhead>{}, m_audio->frameCameWithNext,
        m_audio->runAheadUntil || (m_audio->aheadForStamps && stepWithTheBlocks) ? coming : ahead);
    m_audio->bounded = true;
    m_audio->beganRun = m_soundClock.BeganRun();
    m_audio->lengthGuessed = m_soundClock.IsLengthGuessed();
    m_audio->time = bounds.earliest + m_audioShift;
    m_audio->latest = bounds.latest + m_audioShift;
    m_audio->placedClosely = bounds.latest - bounds.earliest <= kRunBreak;
    // Where the link lost sound with the pictures of its time while it held both, a held block whose run, gone on
    // from the sound written, would lie where pictures were lost, was not heard there: it began after the loss, no
    // sooner than the stamps of the blocks read with it allow.
    if (const int64_t after = static_cast<int64_t>(Masked(m_audio->rawStamp)) * kPerMs + runLater + m_audioShift;
        runLater > 0 && after > m_audioEnd + kRunBreak && LostWithThePictures()) {
        m_audio->time = std::max(m_audio->time, after);
        m_audio->latest = std::max(m_audio->latest, m_audio->time);
    }
    // Sound is lost in whole frames: the silence that takes its place is as long, as far as the block's bounds allow.
    // Before a block has gone into the file, the sound written ends where the file began, not where a block did.
    if (const int64_t frame = FrameOfLoss(); frame > 0 && m_soundWritten && m_audio->time > m_audioEnd) {
        const int64_t whole = (m_audio->time - m_audioEnd + frame - 1) / frame * frame;
        if (m_audioEnd + whole <= m_audio->latest)
            m_audio->time = m_audioEnd + whole;
    }
    // Stamps to the ms may be a little late: sound written may run ahead of them by as much.
    if (!m_soundClock.IsCoarse())
        m_audio->slack = kStampJitter;
}

// Whether the held block came as the link handed over what it held, inside its run, and the sound written so far ends
// where pictures were lost: past the picture after the last one written, and before the held picture, of the same
// clock, which came more than two pictures' steps after it.
bool CTimeRepair::LostWithThePictures() const
{
    if (m_audio->split || !m_soundClock.LastBlockCameHeld() || m_soundClock.BeganRun() || !m_video ||
        !m_video->arrival || m_lastVideoStep <= 0)
        return false;
    const int64_t apart = m_video->stamp - m_lastVideoStamp;
    return apart > 2 * m_lastVideoStep && apart < kJump / kPerMs && m_video->time - m_lastVideo == apart * kPerMs &&
           m_audioEnd > m_lastVideo + m_lastVideoStep * kPerMs && m_audioEnd < m_video->time;
}

// The length of the frames in which sound was lost before the held block, or 0 where no loss shows: the block begins a
// run that the next step's blocks placed; or it goes on after frames of its clock as long as it were lost; or it came
// as the link handed over what it held, after sound written in frames of its length, its stamp on from that sound and
// its earliest beyond where that sound ends by more than half a frame and a gap between blocks in a row. A camera does
// not restart within a stall.
int64_t CTimeRepair::FrameOfLoss() const
{
    if (const int64_t frame = m_soundClock.FrameAfterLoss(); frame > 0)
        return frame;
    if (!m_lastAudioLink || m_audio->split || m_lastAudio.split)
        return 0;
    const bool lostOnItsClock =
        m_audio->beganRun && m_soundClock.LostOnItsClock() && m_audio->duration == m_lastAudio.duration;
    const int64_t after = m_audio->stamp - m_lastAudioStamp - m_lastAudioMs;
    const bool lostWhileHeld = m_soundPlacedClosely && m_soundClock.LastBlockCameHeld() &&
                               std::abs(m_audio->duration - m_lastAudio.duration) <= 1 &&
                               m_audio->stamp >= m_lastAudioStamp && after < kJump / kPerMs &&
                               m_audio->time - m_audioEnd > std::max(kRunBreak, m_audio->duration / 2);
    return lostOnItsClock || lostWhileHeld ? m_audio->duration : 0;
}

// The held picture, that the sound clock learns of once.
void CTimeRepair::TellSoundClock()
{
    if (m_video->arrival && !std::exchange(m_video->told, true))
        m_soundClock.Picture(static_cast<uint64_t>(m_video->stamp), InMs(*m_video->arrival));
}

// Whether the held block is of the last picture's link and came before the held picture, the first of a clock set
// again, whose link it is not of.
bool CTimeRepair::OfTheLinkBeforeTheNewClock() const
{
    return CameBeforeTheNewClock() && !SameClock().value_or(true);
}

// Whether the held block may be of the last picture's link and came before the held picture, the first of a clock set
// again.
bool CTimeRepair::CameBeforeTheNewClock() const
{
    return m_recordAudio && m_audio && m_audio->arrival && m_video->arrival && m_lastVideoLink &&
           *m_audio->arrival < *m_video->arrival && NewClocksFirstPicture() && OfTheLastPicturesClock(m_audio->link);
}

// Whether the held block goes on from the last block written as a camera sends its sound, once it has been heard: its
// stamp follows that block's, and it came after that one by at least half that one's length, without a pause. A camera
// set again between the two would have paused its sound, and a link that stalled would have handed both over at once.
bool CTimeRepair::FollowsTheLastBlock() const
{
    return m_lastAudioLink && m_audio->pause && *m_audio->pause >= std::chrono::milliseconds(m_lastAudioMs / 2) &&
           *m_audio->pause < kAudioPause && AudioStampsGoOn();
}

// Whether the held block came more than a picture waits for its sound before the held picture, which came later after
// its stamp than the last by more than a new link's delay changes and by no more than the time since the block came:
// the link may have held that picture all that time.
bool CTimeRepair::CameLongBeforeTheLatePicture() const
{
    if (!m_recordAudio || !m_audio || !m_audio->arrival || !m_video->arrival || !m_lastVideoLink ||
        *m_audio->arrival + kAudioWait >= *m_video->arrival)
        return false;
    const int64_t later = m_video->link - *m_lastVideoLink;
    return later >= kNewClockMs && later <= InMs(*m_video->arrival) - InMs(*m_audio->arrival);
}

// The first look at a picture. After an outage the audio is most likely about to return too, and only with it can
// the gap be cut so that the two stay in step: the wait for it begins again.
void CTimeRepair::See()
{
    if (std::exchange(m_video->seen, true))
        return;
    if (m_video->arrival) {
        // A block that came more than a picture waits for its sound before this picture, which came later after its
        // stamp than the last by more than a new link's delay changes and by no more than the time since the block
        // came, was not waiting for it: the link may have held the picture all that time. The block is bounded by the
        // pictures that came before it, as the link went then, before this one tells of a stall or a clock set
        // again. The next Next finds both put, however far behind the pump reads.
        if (CameLongBeforeTheLatePicture())
            Bound();
        // A block that goes on from the last block written as a camera sends its sound is of the last picture's link,
        // though coarse stamps cannot tell that link from the first picture of a clock set again: it is bounded as the
        // pictures before it showed the link, before that picture, which tells nothing of it, is taken in.
        if (CameBeforeTheNewClock() && FollowsTheLastBlock())
            Bound();
        // The sound clock learns of the first picture of a clock set again once the blocks of the last picture's
        // link that came before it have been bounded, as the pictures before them showed the link: that picture tells
        // nothing of when they were heard.
        m_video->toldLater = OfTheLinkBeforeTheNewClock();
        if (!m_video->toldLater)
            TellSoundClock();
    }
    if (m_begun && IsFarAhead(m_video->time)) {
        m_video->stray = true;
        m_audioLate = false;
    }
}

// A frame put without the time it came, came when it is first seen.
void CTimeRepair::Arrive(Clock::time_point now)
{
    if (m_audio && !m_audio->pause) {
        m_audio->pause = now - m_lastAudioArrival.value_or(now);
        m_lastAudioArrival = now;
    }
}

CTimeRepair::Step CTimeRepair::Next(Clock::time_point now)
{
    Arrive(now);
    // Whatever came within a ms of the held block has been put once the clock is past it by the time a put takes.
    if (m_recordAudio && m_audio && !m_audio->bounded && m_audio->arrival && !m_audio->nextArrival && !m_finishing) {
        const Deadline put = *m_audio->arrival + std::chrono::milliseconds(1) + kPutWithin;
        if (now <= put)
            return {.until = put + std::chrono::milliseconds(1)};
    }
    // So has whatever came by the time the blocks after it would have come by, and the pictures beside it.
    if (WantsAudioAhead() && (!m_audio->aheadDone || !m_audio->cutAheadDone) && !m_finishing) {
        const Deadline put = *m_audio->aheadUntil + kPutWithin;
        if (now <= put)
            return {.until = put + std::chrono::milliseconds(1)};
    }
    if (WantsVideoAhead() && !m_finishing) {
        const Deadline put = *m_audio->picturesUntil + kPutWithin;
        if (now <= put)
            return {.until = put + std::chrono::milliseconds(1)};
    }
    if (WantsAudioAhead() && !m_audio->runAheadDone && !m_finishing) {
        const Deadline put = *m_audio->runAheadUntil + kPutWithin;
        if (now <= put)
            return {.until = put + std::chrono::milliseconds(1)};
    }
    const bool haveAudio = m_recordAudio && m_audio;
    if (m_video) {
        See();
        return haveAudio ? NextOfBoth(now) : NextOfVideo(now);
    }
    // A block is weighed against the picture that follows it: read from a backlog, that picture is at hand at once,
    // and read as frames come, the block waits for it. Only at the end does sound go on alone.
    if (haveAudio && m_begun && m_finishing)
        return NextOfAudio();
    // A file that ends while its sound is away keeps the gap up to the last picture, as silence, even when all the
    // sound that came was from before the first picture.
    if (m_finishing && m_recordAudio && m_audioPut && m_audioEnd < m_lastVideo) {
        const int64_t from = std::exchange(m_audioEnd, std::min(m_lastVideo, m_audioEnd + kMaxSilence));
        return {.action = Action::Silence,
                .time = ToStamp(std::max(from, m_lastAudio.time)),
                .bytes = ToBytes(m_audioEnd - from)};
    }
    return {};
}

// The stamps' step as far as the sound has shown it: a second at the most, while it has not.
int64_t CTimeRepair::StampStepMs() const
{
    constexpr int64_t kCoarsest = 1000;
    return !m_soundClock.IsStepKnown() || m_soundClock.Step() == 0 ? kCoarsest
                                                                   : static_cast<int64_t>(m_soundClock.Step());
}

// Whether the held picture and block are of one clock, as the times they came tell: a block comes a little after its
// stamp, by at most the stamps' step more than a picture does. Nothing is known of frames put without those times.
std::optional<bool> CTimeRepair::SameClock() const
{
    if (!m_video->arrival || !m_audio->arrival)
        return std::nullopt;
    // A link that hands over what it held is one clock's: a stall sets no clock again. So is a block that came with
    // the held picture or after it, when that picture came much later than the one before, its stamp going on: the
    // link held both, or the picture's clock was set back, and either way the block is of that clock.
    if (m_soundClock.HandsOverHeldFrames() ||
        (*m_audio->arrival >= *m_video->arrival && m_soundClock.PictureCameLate()))
        return true;
    const int64_t step = StampStepMs();
    const int64_t apart = m_audio->link - m_video->link;
    return apart >= -kClocksApartMs && apart <= step + kClocksApartMs;
}

bool CTimeRepair::OfTheLastPicturesClock(int64_t audioLink) const
{
    const int64_t step = StampStepMs();
    const int64_t apart = audioLink - *m_lastVideoLink;
    return apart >= -kClocksApartMs && apart <= step + kClocksApartMs;
}

// Frames of one clock come as long after their stamps, but for where in its step a block was heard, and for a link
// that stalled: then the stamps still go on as before. A clock set again changes both.
// Beside pictures of a clock set again, stamps that seem to go on do so by chance: the link tells.
bool CTimeRepair::AudioClockChanged(bool videoNew) const
{
    // A block that began a run beside the first picture of a clock set again is placed by that clock's link.
    if ((videoNew || m_pictureOfNewClock) && m_audio->beganRun)
        return true;
    // So is one that came after a picture whose clock was set back behind the last clock's sound.
    if (m_video && m_video->setBack && m_audio->arrival && *m_audio->arrival >= *m_video->arrival)
        return true;
    const int64_t step = StampStepMs();
    const bool stampsGoOn = !videoNew && AudioStampsGoOn();
    return !stampsGoOn && std::abs(m_audio->link - *m_lastAudioLink) >= kNewClockMs + (step > 1 ? step : 0);
}

// Whether the held block's stamp follows the last block written, as the stamps' step allows.
bool CTimeRepair::AudioStampsGoOn() const
{
    const int64_t step = StampStepMs();
    const int64_t stampStep = m_audio->stamp - m_lastAudioStamp;
    // Stamps to the ms step by the block's length; coarser ones may repeat.
    const int64_t least = step > 1 ? 0 : m_lastAudioMs;
    return stampStep >= least - kStampJitter / kPerMs && stampStep <= m_lastAudioMs + step + kNewClockMs;
}

// Whether the held block goes on from the last block written: its stamp follows that block's, and the end of the sound
// written lies within its bounds.
bool CTimeRepair::GoesOnFromTheSoundWritten() const
{
    return m_lastAudioLink && AudioStampsGoOn() && m_audio->time <= m_audioEnd &&
           m_audioEnd <= m_audio->latest + m_audio->slack;
}

// Whether the held picture, which came much later after its stamp than the last picture, came in the same ms as the
// held block, stamped as near the picture as one clock's frames are, and that block was held too: its stamp goes on
// from the sound written, or the next block came at once with it. A link that stalls hands over one clock's frames at
// once, and the pictures between were lost while it held them; a clock set again starts no sound that goes on from
// the last, and a camera does not restart within a stall.
bool CTimeRepair::CameHeldWithItsSound() const
{
    if (!m_audio || !m_audio->arrival || !m_video->arrival || *m_audio->arrival != *m_video->arrival ||
        !m_lastAudioLink || !m_lastVideoLink || m_video->stamp <= m_lastVideoStamp ||
        m_video->link - *m_lastVideoLink < kNewClockMs)
        return false;
    const int64_t apart = m_audio->link - m_video->link;
    return (AudioStampsGoOn() ||
            m_soundClock.HandedOverAtOnce(m_audio->duration, m_audio->split, CameWithNext(), m_audio->nextSamples,
                                          m_audio->frameCameWithNext) ||
            (CameWithNext() && StampsWentOnWithThePictures())) &&
           apart >= -kClocksApartMs && apart <= StampStepMs() + kClocksApartMs;
}

// Whether the held block, which goes on from the sound written, came before the held picture, and the block after it
// came in the same ms as the picture.
bool CTimeRepair::BlockWithThePictureFollows() const
{
    return !m_video->setBack && m_video->arrival && m_audio->arrival && m_audio->nextArrival &&
           *m_audio->arrival < *m_video->arrival && InMs(*m_audio->nextArrival) == InMs(*m_video->arrival) &&
           GoesOnFromTheSoundWritten();
}

// Whether the held block's stamp went on from the last block written by as much as the held picture's from the last
// picture, within the stamps' step, the last block being of the last picture's link: sound lost for longer than a step
// with the pictures, its clock running on across the time they were away.
bool CTimeRepair::StampsWentOnWithThePictures() const
{
    const int64_t soundWentOn = m_audio->stamp - m_lastAudioStamp;
    const int64_t picturesWentOn = m_video->stamp - m_lastVideoStamp;
    return OfTheLastPicturesClock(*m_lastAudioLink) && soundWentOn >= 0 &&
           std::abs(soundWentOn - picturesWentOn) <= StampStepMs() + kClocksApartMs;
}

bool CTimeRepair::VideoClockChanged() const
{
    if (m_video->setBack)
        return true;
    // The held picture is the last that the sound clock has seen: one that came with those the link handed over is of
    // their clock.
    if (!m_lastVideoLink || m_soundClock.PictureCameHeld() || m_video->heldWithItsSound)
        return false;
    const bool stampsGoOn = std::abs(m_video->stamp - m_lastVideoStamp - m_lastVideoStep) <= kStepsAlikeMs;
    return !stampsGoOn && (std::abs(m_video->link - *m_lastVideoLink) >= kNewClockMs || CameSoonerThanItsClock());
}

// Whether the held picture, before the sound clock has seen it, is of a clock set again: its stamp does not go on from
// the last picture's, and its delay changed by as much as a new link's.
bool CTimeRepair::NewClocksFirstPicture() const
{
    const bool stampsGoOn = std::abs(m_video->stamp - m_lastVideoStamp - m_lastVideoStep) <= kStepsAlikeMs;
    return !stampsGoOn && std::abs(m_video->link - *m_lastVideoLink) >= kNewClockMs;
}

// Whether the held picture came sooner after its stamp than any picture of the last one's clock could, by more than
// their link varies: no picture comes before it is taken, so its stamp is ahead of that clock, set forward while the
// camera was away. Its stamp then puts it farther from the last picture than the camera took it.
bool CTimeRepair::CameSoonerThanItsClock() const
{
    // A clock of a picture or two shows nothing of how its link varies, but the link is the one the clock before
    // showed: those pictures may have come at the top of that spread, and the held one at its foot.
    if (m_videoLinks.size() < kLinksToJudge)
        return m_linkSpreadBefore && !m_videoLinks.empty() && !m_soundClock.HandsOverHeldFrames() &&
               !m_soundClock.PictureCameLate() &&
               m_video->link < std::ranges::min(m_videoLinks) -
                                   std::max(kLinkVariesMs, *m_linkSpreadBefore + kStampJitter / kPerMs);
    const auto [least, most] = std::ranges::minmax(m_videoLinks);
    return m_video->link < least - std::max(kLinkVariesMs, (most - least) / 2);
}

// A picture that came much later than the last one, its stamp going on, was held by a stall or is of a clock set back
// by about the time it was away. Sound of its link whose stamp steps back tells the second: a stall sets no stamp back.
// The stamp after a block that the SDK cut from a longer frame may lie up to a slot before that block's estimated one.
// Only sound of the last picture's clock tells so: after pictures of a clock whose sound has not begun, the last block
// written is of a clock before theirs, and its stamps tell nothing of them.
bool CTimeRepair::SetBackWithItsSound() const
{
    const int64_t overshoot = m_lastAudio.split ? kSlot / kPerMs : 0;
    return m_lastVideoLink && m_lastAudioLink && m_video->link - *m_lastVideoLink >= kNewClockMs &&
           m_audio->stamp < m_lastAudioStamp - overshoot && OfTheLastPicturesClock(*m_lastAudioLink);
}

// A picture that came much later than the last one, its stamp going on, after a block of the last picture's link that
// came before it and began after it was taken, by its stamps: a link that held the picture would have held that block
// behind it. Its clock was set back by about the time it was away, and its stamp puts it among the last clock's sound.
bool CTimeRepair::SetBackBehindTheSound() const
{
    return m_soundClock.PictureCameLate() && m_lastVideoLink && m_audio->arrival && m_video->arrival &&
           *m_audio->arrival < *m_video->arrival && OfTheLastPicturesClock(m_audio->link) &&
           m_audio->time > m_video->time;
}

// One clock has one shift: sound that has come to the pictures' clock goes where its stamps put it against them.
void CTimeRepair::AlignAudio(bool videoNew)
{
    if (m_audioShift != m_videoShift && (!m_lastAudioLink || AudioClockChanged(videoNew)))
        ShiftAudio(m_videoShift - m_audioShift);
}

// Sound of a clock set again that began before its first picture would lie over the sound written: the new pictures
// and their sound go as much later as that takes, within the time that passed between the pictures as they came. So
// do they when the old clock's sound went on after its last picture by more than a block, lying over the new sound
// that began after its picture: it was heard before the new clock began. A block's overlap is cut from the new sound.
void CTimeRepair::MakeRoomForNewSound()
{
    // Sound of its clock written beside the picture in its new place keeps it there: sound placed by the least length
    // its frame can have may have begun earlier, not later, and what lies over sound of the new clock that the sound
    // before it did not move is the new clock's too. It is cut from the next block, and the two keep their places.
    if (m_audioShift != m_videoShift || !m_video->arrival || m_written.empty() || m_video->soundBeside)
        return;
    const int64_t need = m_audioEnd - (m_audio->latest + m_audio->slack);
    if (m_audio->time >= m_video->time && need <= kSlot)
        return;
    const int64_t gap =
        Ms(std::chrono::duration_cast<std::chrono::milliseconds>(*m_video->arrival - m_written.back().first).count());
    const int64_t by = std::min(need, m_lastVideo + gap - m_video->time);
    if (by <= 0)
        return;
    ShiftVideo(by);
    ShiftAudio(by);
    m_video->roomMade = true;
}

// The last picture written by the time `arrival`, or when none came before it, the last written.
int64_t CTimeRepair::VideoOnArrival() const
{
    if (m_audio->videoOnArrival)
        return *m_audio->videoOnArrival;
    if (!m_audio->arrival)
        return m_lastVideo;
    for (auto written = m_written.rbegin(); written != m_written.rend(); ++written) {
        if (written->first <= *m_audio->arrival)
            return written->second;
    }
    return m_written.empty() ? m_lastVideo : m_written.front().second;
}

CTimeRepair::Step CTimeRepair::NextOfBoth(Clock::time_point now)
{
    // A picture that came held with its sound, as a block weighed with it shows, stays so when it goes on alone.
    if (!m_video->heldWithItsSound && CameHeldWithItsSound()) {
        m_video->heldWithItsSound = true;
        if (m_video->told)
            m_soundClock.LastPictureCameHeld();
    }
    // A block that came after the picture's wait for sound was over, or after the picture while the wait had run out
    // for earlier ones, was not there for it as they came: the picture goes on alone.
    if (m_video->arrival && m_audio->arrival &&
        (*m_audio->arrival > *m_video->arrival + kAudioWait || (m_audioLate && CameBeforeTheBlock())))
        return NextOfVideo(now);
    const std::optional<bool> sameClock = SameClock();
    if (!m_begun && sameClock && !*sameClock) {
        // A file begins with its first picture and the sound of its clock: sound of another clock that came before
        // the picture is from before the file.
        if (*m_audio->arrival <= *m_video->arrival)
            return CutAudio(m_audio->duration);
        m_begun = true;
        m_lastVideo = m_lastAudio.time = m_audioEnd = m_video->time;
        return WriteVideo();
    }
    // A picture and a block of two clocks are never weighed together. A block of a new clock is bounded once it is
    // written or the first picture of its clock is at hand, whose coming tells how long the new link takes.
    if (sameClock && !*sameClock)
        return NextOfTwoClocks();
    // A block that came later than the held picture by more than its length and the time the frames of one link vary
    // was heard after that picture was taken: the picture goes first, and the block is weighed against a picture that
    // came after it, as the pictures that came before it have shown the link.
    if (m_begun && sameClock && !m_audio->bounded &&
        *m_audio->arrival - *m_video->arrival >
            std::chrono::milliseconds(m_audio->duration / kPerMs + kClocksApartMs)) {
        m_pictureOfNewClock = m_pictureOfNewClock || VideoClockChanged();
        return WriteVideoAlone();
    }
    // So does a new clock's first picture that the block came after by as long as its frame lasts, which was heard
    // after that picture was taken: in its place after the last picture. The block is weighed against a picture that
    // came after it, as all the new clock's pictures that came before it show the new link, not by the one at hand,
    // whose delay carries the link's jitter.
    if (m_begun && sameClock && !m_audio->bounded && CameBeforeTheBlock() && !m_video->placed && VideoClockChanged() &&
        *m_audio->arrival - *m_video->arrival >= std::chrono::milliseconds(LeastFrame() / kPerMs)) {
        m_pictureOfNewClock = true;
        return WriteVideoAlone();
    }
    // A block is weighed against the picture that follows it as they came: the pictures that came before it tell how
    // long the link takes. Such a picture goes first where the block cannot move it: the file's first, or one that
    // goes on on the clock of the last.
    if (sameClock && !m_audio->bounded && CameBeforeTheBlock() && GoesOnAlone()) {
        if (!m_begun) {
            m_begun = true;
            m_lastVideo = m_lastAudio.time = m_audioEnd = m_video->time;
        }
        return WriteVideo();
    }
    Bound();
    if (!m_begun) {
        if (const auto cut = CutEarlyAudio())
            return *cut;
        if (const auto silence = Begin())
            return *silence;
    } else if (m_cutEnd && !m_soundWritten) {
        GoOnFromTheCut(true);
    }

    // The estimated stamp of a split block may overshoot the true stamp of the next frame. A block that began a run
    // after or beside the first picture of a clock set again is of that clock, not the next frame of the last.
    const int64_t overshoot = m_lastAudio.time - m_audio->time;
    const bool ofNewClock = (m_pictureOfNewClock || VideoClockChanged()) && m_audio->beganRun;
    if (m_lastAudio.split && overshoot > 0 && overshoot <= kSlot && !ofNewClock)
        return WriteAudio();

    if (sameClock) {
        // Both have come to a clock set again: the picture comes a seam after the last one, and the sound with it.
        // Frames that go on on their clocks but jumped or stepped back together move together.
        const bool videoNew = VideoClockChanged() || SetBackWithItsSound();
        const bool audioNew = m_lastAudioLink && AudioClockChanged(videoNew);
        // A block that came before the picture and goes before it anyway does not place it when the next block came
        // with the picture: that one tells whether the link held the picture with its sound.
        if (videoNew && !m_video->placed && BlockWithThePictureFollows() && m_video->time >= Place())
            return WriteAudio();
        // The picture is put in its place once: it may be weighed again with the next block.
        if (videoNew && !std::exchange(m_video->placed, true))
            ShiftVideo(NewClocksPlace() - m_video->time);
        else if (!videoNew && !audioNew)
            RepairCommonFault();
        if (m_video->time < m_lastVideo && m_lastVideo - m_video->time <= kJitter)
            m_video->time = m_lastVideo + Ms(1);
        if (m_video->time < m_lastVideo)
            ShiftVideo(m_lastVideo + Seam() - m_video->time);
        AlignAudio(videoNew);
        if (!videoNew)
            return WriteEarlier();
        MakeRoomForNewSound();
        // A block written on another shift than the picture's is the last clock's sound, not the new clock's.
        const Step step = WriteEarlier();
        if (step.action == Action::Audio && m_video && !m_video->roomMade && m_audioShift == m_videoShift)
            m_video->soundBeside = true;
        return step;
    }

    RepairCommonFault();
    // Sound far ahead of the pictures jumped alone once the video written has gone on undisturbed for a while since
    // the block came: after an outage it may just be later.
    if (IsFarAhead(m_audio->time) && m_lastVideo - VideoOnArrival() >= kStrayAudioWait)
        RebaseAudio();
    // When one stream has stepped back, the other goes on for a while, since it may be about to do the same.
    if (AudioSteppedBack()) {
        if (m_video->time < m_lastAudio.time + kApart)
            return WriteVideo();
        // Video that jumped far while the audio's clock was set again is most likely a new clock too, which the
        // audio follows from here on.
        if (IsFarAhead(m_video->time)) {
            ShiftBoth(m_lastVideo + Seam() - m_video->time);
            return WriteVideo();
        }
        RebaseAudio();
    }
    // The picture that both streams were moved with may be a camera's session of one picture, and one that comes
    // closer behind it than a file of 30 pictures a second can show, or a little before it, the first of the next
    // session: such a file would show it and the pictures after it later than their sound. While no sound has been
    // written since the move, both take the seam; sound already written stays where it is, and so do its pictures.
    if (m_picturesSinceBothMoved == 1 && m_audioMoved && m_video->time < m_lastVideo + kFilePicture &&
        m_lastVideo - m_video->time <= kJitter)
        ShiftBoth(m_lastVideo + Seam() - m_video->time);
    // A picture stamped a little early keeps its place, and the next one is where its stamp says.
    if (m_video->time < m_lastVideo && m_lastVideo - m_video->time <= kJitter)
        m_video->time = m_lastVideo + Ms(1);
    if (m_video->time < m_lastVideo) {
        const int64_t by = m_lastVideo + Seam() - m_video->time;
        // When the picture that both streams were moved with is followed by one that steps back, that picture had a
        // clock of its own, as a camera's session of one picture has, and the audio is on this one's. A block close
        // to that picture and far from this one is of that clock, and goes first.
        if (m_picturesSinceBothMoved == 1 && m_audio->time <= m_lastVideo + kInStep &&
            std::abs(m_audio->time - m_video->time) > kInStep)
            return WriteAudio();
        if (m_picturesSinceBothMoved == 1)
            ShiftBoth(by);
        else if (m_audio->time <= m_lastVideo + kInStep)
            return WriteAudio();
        else
            ShiftVideo(by);
    }

    return WriteEarlier();
}

// Whether the held picture came before the held block. Within one ms, as a link that hands over what it held gives
// seconds of frames, the order in which the camera sent them tells: a picture once it was taken, a block once it had
// been heard. The camera's clock is 32 bits wide: a block heard after it wrapped was heard after a picture taken
// before, however small its stamp.
bool CTimeRepair::CameBeforeTheBlock() const
{
    if (*m_video->arrival != *m_audio->arrival)
        return *m_video->arrival < *m_audio->arrival;
    const auto end = static_cast<uint64_t>(m_audio->stamp + m_audio->duration / kPerMs);
    return static_cast<uint32_t>(end - static_cast<uint64_t>(m_video->stamp)) < uint32_t{1} << 31;
}

// The least that the frame the held block begins can last: a block cut from a longer frame is of two at least.
int64_t CTimeRepair::LeastFrame() const
{
    return m_audio->split ? std::max(m_audio->duration, 2 * kSlot) : m_audio->duration;
}

// Whether the held picture's place is its own, whatever the held block: it is the file's first, or it follows the last
// picture on its clock by less than a jump.
bool CTimeRepair::GoesOnAlone() const
{
    if (!m_begun)
        return true;
    return !m_video->stray && !VideoClockChanged() && m_video->time > m_lastVideo &&
           m_video->time - m_lastVideo < kApart && m_picturesSinceBothMoved != 1;
}

// Writes the held picture or the held block, whichever is earlier. Hours of silence take a while to write, and live
// video cannot wait for them: while the silence belongs before the last picture written, a piece of it goes, and else
// the picture.
CTimeRepair::Step CTimeRepair::WriteEarlier()
{
    if (m_video->time < Place() || (MissingAudio() > kMaxSilence && !IsFarAhead(m_video->time))) {
        if (!AudioSteppedBack() && Place() <= m_lastVideo)
            return WriteAudio();
        return WriteVideo();
    }
    return WriteAudio();
}

// The held picture and block are of two clocks, as around a restart of the camera: they are never moved together.
// The one that came first is of the clock that came first, and goes first.
CTimeRepair::Step CTimeRepair::NextOfTwoClocks()
{
    if (*m_audio->arrival <= *m_video->arrival) {
        Bound();
        m_video->setBack = m_video->setBack || (!m_video->placed && SetBackBehindTheSound());
        // A block of a clock that no picture came with before the next picture, of another clock, has a clock of its
        // own, and goes on behind the sound written. One whose stamp follows the last block's, and whose bounds
        // hold the end of the sound written, goes on from that block however the link held it: a link that stalls
        // hands its frames over at once, and the pictures' clock may wrap in the while.
        if (m_lastVideoLink && !OfTheLastPicturesClock(m_audio->link) && !GoesOnFromTheSoundWritten())
            RebaseAudio();
        // A block of the last picture's clock goes where its stamps put it against that picture, as its clock's
        // pictures went alone before it.
        else if (m_lastVideoLink)
            AlignAudio(false);
        return WriteAudio();
    }
    // A new clock's picture that goes before a block of another link marks the block that begins a run after it as
    // of the new clock, whose stamps may seem to go on from the old ones when it was set back by the time it was away.
    // Only a block stamped near the picture can be of its clock.
    m_pictureOfNewClock =
        m_pictureOfNewClock || (VideoClockChanged() && std::abs(m_audio->stamp - m_video->stamp) < kApart / kPerMs);
    return WriteVideoAlone();
}

// The held picture goes before the held block whatever the block's bounds, in its place after the last picture.
CTimeRepair::Step CTimeRepair::WriteVideoAlone()
{
    // A picture already put in its place keeps it: the sound written since is of its own clock.
    if (VideoClockChanged() && !m_video->placed)
        ShiftVideo(NewClocksPlace() - m_video->time);
    if (m_video->time < m_lastVideo && m_lastVideo - m_video->time <= kJitter)
        m_video->time = m_lastVideo + Ms(1);
    if (m_video->time < m_lastVideo || IsFarAhead(m_video->time))
        ShiftVideo(m_lastVideo + Seam() - m_video->time);
    return WriteVideo();
}

// Where the first picture of a clock set again goes: a seam after the last picture, and after the sound written,
// which was heard before the new clock began, so that the new clock's sound does not lie over it. No later than the
// time that passed between the two pictures as they came. Sound written this far ahead of the pictures ran ahead
// across a stall or a wrap of the pictures' clock, not after its last picture.
int64_t CTimeRepair::NewClocksPlace() const
{
    const int64_t seam = m_lastVideo + Seam();
    if (!m_recordAudio || m_audioEnd <= seam || m_audioEnd - m_lastVideo >= kInStep || !m_video->arrival ||
        m_written.empty())
        return seam;
    const int64_t gap =
        Ms(std::chrono::duration_cast<std::chrono::milliseconds>(*m_video->arrival - m_written.back().first).count());
    return std::clamp(m_audioEnd, seam, std::max(seam, m_lastVideo + gap));
}

CTimeRepair::Step CTimeRepair::NextOfVideo(Clock::time_point now)
{
    // The sound that came by the end of the wait has been put once the clock is past it by the time a put takes: a
    // block that came later is late wherever the pump reads it, and one that came in time is weighed with the picture.
    if (m_recordAudio && !m_audioLate) {
        m_video->waitEnd = std::min(m_video->waitEnd, m_video->arrival.value_or(now) + kAudioWait + kPutWithin);
        if (now <= m_video->waitEnd && !m_finishing)
            return {.until = m_video->waitEnd + std::chrono::milliseconds(1)};
        m_audioLate = true;
    }

    if (!m_begun) {
        m_begun = true;
        m_lastVideo = m_lastAudio.time = m_audioEnd = m_video->time;
    }
    if (m_video->stray || m_video->time < m_lastVideo) {
        // Audio that is away most likely follows the same clock. If not, it is re-based when it comes. The first
        // picture of a clock set again goes after the last clock's sound written, as with sound at hand.
        ShiftBoth((VideoClockChanged() ? NewClocksPlace() : m_lastVideo + Seam()) - m_video->time);
    } else if (VideoClockChanged() && m_video->arrival && !m_written.empty()) {
        // A picture of a clock set again after the camera was away is shown no later than the time it was away as the
        // pictures came, less as much as their link may vary, whatever its stamp says.
        const int64_t away = Ms(
            std::chrono::duration_cast<std::chrono::milliseconds>(*m_video->arrival - m_written.back().first).count());
        const int64_t most = std::max(Seam(), away - Ms(kNewClockMs));
        if (away >= Ms(kNewClockMs) && m_video->time - m_lastVideo > most)
            ShiftBoth(m_lastVideo + most - m_video->time);
    }
    return WriteVideo();
}

// The sound that is left once the pictures have run out, at the end of a recording.
CTimeRepair::Step CTimeRepair::NextOfAudio()
{
    Bound();
    // A block of the last picture's clock goes where its stamps put it against that picture, as its clock's
    // pictures went alone before it, not by the shift of the clock before.
    const bool ofTheLastPictures = m_lastVideoLink && m_audio->arrival && OfTheLastPicturesClock(m_audio->link);
    if (ofTheLastPictures)
        AlignAudio(false);
    // Sound that jumped far ahead of the pictures, or stepped back, goes on behind the sound written.
    if (IsFarAhead(m_audio->time) || AudioSteppedBack())
        RebaseAudio();
    // Sound that would begin after the last picture, by its place, since a block that shares its stamp with the one
    // before goes after that one, was heard before the stop: it stays where its stamps put it against the pictures of
    // its clock. Sound of another clock has no picture to go with.
    if (Place() > m_lastVideo && !ofTheLastPictures)
        return CutAudio(m_audio->duration);
    return WriteAudio();
}

// What is cut goes before the file as sound written goes into it: a block that goes on in the run of one cut whole
// began where that one ended, as far as its stamp allows, not where the stamp alone would put it, and no later than the
// run allows. Tells how late it may have begun so. Where the block that the file's first picture lies in goes on from
// the run cut before it, after the picture went first, and the run places it within its length, it begins there too,
// `pin`: what of it lies before the picture is cut. Placed less closely, as within a step of a second, it keeps its own
// bounds.
int64_t CTimeRepair::GoOnFromTheCut(bool pin)
{
    int64_t latest = m_audio->latest + m_audio->slack;
    if (m_cutEnd && !m_audio->beganRun) {
        if (const int64_t from = std::min(*m_cutEnd, latest); from >= m_audio->time) {
            latest = std::min(latest, std::max(m_cutLatestEnd, from));
            if (!pin) {
                m_audio->time = from;
                m_audio->latest = std::max(m_audio->latest, from);
            } else if (latest - from <= m_audio->duration + kStampJitter) {
                m_audio->time = m_audio->latest = from;
            }
        }
    }
    m_cutEnd.reset();
    return latest;
}

// Sound from before the first picture has no picture to go with either: a file begins with both.
std::optional<CTimeRepair::Step> CTimeRepair::CutEarlyAudio()
{
    const int64_t latest = GoOnFromTheCut(false);
    const int64_t early = m_video->time - m_audio->time;
    if (early <= 0)
        return std::nullopt;
    const int64_t end = m_audio->time + m_audio->duration;
    const int64_t latestEnd = latest + m_audio->duration;
    const Step cut = CutAudio(std::min(early, m_audio->duration));
    if (!m_audio) {
        m_cutEnd = end;
        m_cutLatestEnd = latestEnd;
    }
    return cut;
}

// Makes both streams start together, and gives the silence that this takes. The audio does not start earlier.
std::optional<CTimeRepair::Step> CTimeRepair::Begin()
{
    m_begun = true;
    m_lastVideo = m_video->time;
    m_audio->videoOnArrival = m_video->time;

    const int64_t delay = m_audio->time - m_video->time;
    m_audioEnd = m_video->time;
    // A delay as long as a jump may be one, so it is left to be judged as any other.
    m_lastAudio.time = delay < kJump ? m_audio->time : m_video->time;
    m_audio->settled = delay < kJump;
    if (delay == 0 || delay >= kJump)
        return std::nullopt;
    return WriteSilence(delay);
}

// Moves both streams by the same amount when both jumped or both stepped back, which keeps them in step. The file's
// first picture, still held, has no picture before it to step from: the sound beside it goes on from the sound written.
void CTimeRepair::RepairCommonFault()
{
    if (m_audio->settled || !m_videoWritten)
        return;
    const int64_t videoStep = m_video->time - m_lastVideo;
    const int64_t audioStep = m_audio->time - m_lastAudio.time;
    const auto [least, most] = std::minmax(videoStep, audioStep);

    int64_t by = 0;
    // Cut out exactly the time that the audio lacks, so that it goes on where it left off, unless that would move
    // the video back past its last frame.
    const int64_t audioGap = m_audioEnd - m_audio->time;
    if (most >= kJump && least >= kApart)
        by = videoStep + audioGap >= 0 ? audioGap : -WholeSlots(videoStep);
    // A block stamped as the last one follows it, as from a camera that stamps its sound more coarsely than it cuts
    // it. Only after a pause in the sound, while the video stepped back, is it of a new clock that started on the
    // old block's stamp.
    else if (least < 0 && most <= 0 &&
             (audioStep < 0 || (videoStep < -kJitter && m_audio->pause.value_or(Clock::duration{}) >= kAudioPause)))
        by = WholeSlots(-least) + kSlot;
    else
        return;
    // A file of a fixed frame rate puts a picture close behind the one before at a later place than its time. Whole
    // slots of silence give it room.
    if (const int64_t room = m_lastVideo + Seam() - (m_video->time + by); room > 0)
        by += (room + kSlot - 1) / kSlot * kSlot;
    ShiftBoth(by);
}

// A block stamped before the last one comes from a clock set again. One stamped as the last one was is sound that
// follows it: a camera may stamp its sound more coarsely than it cuts it.
bool CTimeRepair::AudioSteppedBack() const
{
    return m_audio->time < m_lastAudio.time;
}

int64_t CTimeRepair::Seam() const
{
    return m_recordAudio ? kSeamWithSound : kSeam;
}

bool CTimeRepair::IsFarAhead(int64_t time) const
{
    return time - std::max(m_lastVideo, m_lastAudio.time) >= kJump;
}

void CTimeRepair::ShiftVideo(int64_t by)
{
    m_videoShift += by;
    m_video->time += by;
    m_video->stray = false;
}

void CTimeRepair::ShiftBoth(int64_t by)
{
    ShiftVideo(by);
    ShiftAudio(by);
    m_picturesSinceBothMoved = 0;
}

void CTimeRepair::ShiftAudio(int64_t by)
{
    m_audioShift += by;
    m_audioMoved = m_audioMoved || by != 0;
    if (m_audio) {
        m_audio->time += by;
        m_audio->latest += by;
    }
}

// Puts the held block right behind the sound written or, if audio was away, where the video was when it returned.
void CTimeRepair::RebaseAudio()
{
    const int64_t onArrival = VideoOnArrival();
    const int64_t next = onArrival - m_audioEnd > kInStep ? onArrival : m_audioEnd;
    ShiftAudio(next - m_audio->time);
    m_audio->settled = true;
}

// The time between the end of the sound written and the earliest the held block may begin, which silence fills.
int64_t CTimeRepair::MissingAudio() const
{
    return std::max<int64_t>(m_audio->time - m_audioEnd, 0);
}

// Where the held block will begin: right after the sound written, as far as its stamp allows.
int64_t CTimeRepair::Place() const
{
    return std::clamp(m_audioEnd, m_audio->time, std::max(m_audio->time, m_audio->latest + m_audio->slack));
}

CTimeRepair::Step CTimeRepair::WriteVideo()
{
    TellSoundClock();
    m_lastVideo = m_video->time;
    m_videoWritten = true;
    if (m_video->arrival) {
        // The links of one clock's pictures: a clock set again begins afresh.
        if (VideoClockChanged() || (m_lastVideoLink && std::abs(m_video->link - *m_lastVideoLink) >= kNewClockMs)) {
            // The links of m pictures lie over (m - 1) / (m + 1) of the link's spread, on average.
            if (const auto m = static_cast<int64_t>(m_videoLinks.size()); m >= static_cast<int64_t>(kLinksToJudge))
                m_linkSpreadBefore =
                    (std::ranges::max(m_videoLinks) - std::ranges::min(m_videoLinks)) * (m + 1) / (m - 1);
            m_videoLinks.clear();
        }
        m_videoLinks.push_back(m_video->link);
        if (m_videoLinks.size() > kLinksRemembered)
            m_videoLinks.pop_front();
        m_lastVideoLink = m_video->link;
        m_lastVideoStep = m_video->stamp - m_lastVideoStamp;
        m_lastVideoStamp = m_video->stamp;
        m_written.emplace_back(*m_video->arrival, m_lastVideo);
        if (m_written.size() > kPicturesRemembered)
            m_written.pop_front();
    }
    m_video.reset();
    ++m_picturesSinceBothMoved;
    return {.action = Action::Video, .time = ToStamp(m_lastVideo)};
}

CTimeRepair::Step CTimeRepair::WriteAudio()
{
    // Sound written that runs ahead of what the block's stamp allows, as from a sound clock that runs fast or from
    // sound that overlaps, leaves out as much of the block.
    const int64_t ahead = m_audioEnd - m_audio->latest - m_audio->slack;
    const int64_t longest =
        m_audioMoved || (m_audio->arrival && m_video && SameClock().value_or(false)) ? kJump : kInStep;
    // Sound that runs ahead of a stamp to the ms by more than the stamp may be late goes on from the stamp.
    const int64_t over = m_audioEnd - (m_audio->slack > 0 ? m_audio->time : m_audio->latest);
    if (ahead > 0 && ahead < longest && over > 0)
        return CutAudio(std::min(over, m_audio->duration));
    m_audioMoved = false;
    m_audio->time = std::max(m_audio->time, m_lastAudio.time);
    m_audio->latest = std::max(m_audio->latest, m_audio->time);
    if (const int64_t missing = MissingAudio())
        return WriteSilence(std::min(missing, kMaxSilence));

    m_lastAudio = *m_audio;
    m_pictureOfNewClock = false;
    if (m_lastAudio.placedClosely)
        m_soundPlacedClosely = true;
    else if (m_lastAudio.beganRun)
        m_soundPlacedClosely = false;
    if (m_video && m_video->placed && m_lastAudio.lengthGuessed)
        m_video->soundBeside = true;
    if (m_lastAudio.arrival) {
        m_lastAudioLink = m_lastAudio.link;
        m_lastAudioStamp = m_lastAudio.stamp;
        m_lastAudioMs = m_lastAudio.duration / kPerMs;
    }
    m_audio.reset();
    m_soundWritten = true;
    // It goes where the sound written ends, which its stamp allows.
    const int64_t place = std::exchange(m_audioEnd, m_audioEnd + m_lastAudio.duration);
    if (m_lastVideo - m_lastAudio.time < kInStep)
        m_audioLate = false;
    return {.action = Action::Audio, .time = ToStamp(place)};
}

// A block cut to nothing is gone. What is left of one still ends where the block did.
CTimeRepair::Step CTimeRepair::CutAudio(int64_t duration)
{
    m_audio->time += duration;
    m_audio->latest += duration;
    m_audio->duration -= duration;
    const Step cut{.action = Action::Cut, .time = ToStamp(m_audio->time), .bytes = ToBytes(duration)};
    if (m_audio->duration <= 0)
        m_audio.reset();
    return cut;
}

CTimeRepair::Step CTimeRepair::WriteSilence(int64_t duration)
{
    const int64_t from = std::exchange(m_audioEnd, m_audioEnd + duration);
    // The block's place is settled once silence leads up to it.
    m_lastAudio.time = m_audio->time;
    m_audio->settled = true;
    return {.action = Action::Silence, .time = ToStamp(from), .bytes = ToBytes(duration)};
}

} // namespace Qiv::Media
