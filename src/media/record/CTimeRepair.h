#pragma once

#include "base/Clock.h"
#include "media/CSoundClock.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace Qiv::Media {

// Interleaves the video and audio of one recording and repairs their time stamps: every picture put in comes out once,
// neither stream's time ever falls, and the sound keeps to what its stamps allow (CSoundClock): silence fills time
// that no block covers, and sound that would run ahead of its stamps, or lie over sound already written, is left out.
// It holds one frame of each stream and has no thread and no clock: each frame comes with the time it came, and what
// it does depends on those times, never on when it is asked. It is told too of the records after its block.
// docs/recording.md tells the model. Stamps in and times out are in milliseconds; within, time is counted in samples of
// the sound, so that the sound written is counted exactly.
class CTimeRepair {
public:
    static constexpr int64_t kSamplesPerMs = 8; // 16-bit mono PCM at 8000 Hz.
    // The longest a video frame waits for the audio that belongs before it, by the times they came.
    static constexpr std::chrono::milliseconds kAudioWait{1000};
    // A frame is in its ring this soon after the time it came was read, even on a loaded machine: once the clock has
    // passed a time by this much, whatever came by then has been put.
    static constexpr std::chrono::milliseconds kPutWithin{50};
    // How long after a run's first block came the pictures that came show the link it is placed by, and under coarse
    // stamps the blocks of its run bound it; those that came for longer bound it while few pictures of the link have
    // been weighed, and their soonest came as little above the link's least delay as the pictures show.
    static constexpr std::chrono::milliseconds kPicturesAhead{200};
    static constexpr std::chrono::milliseconds kRunAheadOfFew{500};
    // Under coarse stamps, the blocks of a run that came up to this long after a block bound it by their coming: the
    // soonest of more blocks lies closer to the link's least delay. Their stamps bound it only within the times above.
    static constexpr std::chrono::milliseconds kRunAheadByComing{1000};
    // 3 s of 16-bit mono PCM at 8000 Hz. A longer silence comes in pieces.
    static constexpr uint32_t kMaxSilenceBytes = 48000;

    enum class Action {
        Wait,    // Nothing can be written before another frame comes or `until` passes.
        Video,   // Write the held video frame with `time`.
        Audio,   // Write the held audio frame with `time`.
        Silence, // Write `bytes` of silence, beginning at `time`, with the held audio frame's header.
        Cut,     // Leave out the first `bytes` of the held audio frame, and the whole frame when it has no more.
    };

    struct Step {
        Action action = Action::Wait;
        uint64_t time = 0;
        uint32_t bytes = 0;
        Deadline until = kNever;
    };

    void SetRecordAudio(bool on) { m_recordAudio = on; }

    // Before each Next, the caller puts whatever is needed and at hand.
    bool NeedsVideo() const { return !m_video; }
    bool NeedsAudio() const { return m_recordAudio && !m_audio; }
    // Whether it takes a block that came at `came`. Not while it holds a picture that came longer before the block
    // than a picture waits for its sound, or that came before it once the wait has run out: that picture goes alone,
    // as it went before such a block came, and the block is put once the pictures that came before it have been,
    // however far behind the pump reads.
    bool NeedsAudioCameAt(std::optional<Clock::time_point> came) const;
    // Whether it holds a block that is not yet written.
    bool HoldsAudio() const { return m_audio.has_value(); }
    // `arrival` is when the frame came, on the clock that Next is given. Without it, a frame counts as come when Next
    // is first asked with it, and what its coming tells of the clocks is not used.
    void PutVideo(uint64_t stamp, std::optional<Clock::time_point> arrival = {});
    // `split` marks a block that was cut from a longer frame; its stamp is an estimate.
    void PutAudio(uint64_t stamp, uint32_t bytes, bool split, std::optional<Clock::time_point> arrival = {});
    // The record after the held block came at `arrival`, and is at hand. Until that is known, or the time a put takes
    // has passed since the held block came, the block is not weighed: whether the next one came with it tells whether
    // the link held it, however far behind the pump reads. `bytes` are of the next record's data.
    void NextAudioCame(Clock::time_point arrival, uint32_t bytes = 0);
    // Whether the held block waits for the blocks that follow it: its run's first blocks, while their stamps step with
    // them, are decided once as many blocks have come as show whether those stamps are coarse, or until the clock
    // has passed the time they would have come by. Under coarse stamps, a block waits as long as for its pictures.
    bool WantsAudioAhead() const;
    // The next record of the audio ring after those told so far, with `stamp` as the camera stamped it.
    void AudioAhead(uint64_t stamp, uint32_t bytes, bool split, bool pcm, std::optional<Clock::time_point> arrival);

    // Whether the held block waits for the pictures after the one held, as they came: a run's first block is placed by
    // the link's least delay, which the pictures that came beside it show better than one or two before it.
    bool WantsVideoAhead() const;
    // The next record of the video ring after the held picture and those told so far, as the camera stamped it.
    void VideoAhead(uint64_t stamp, std::optional<Clock::time_point> arrival);

    // What the stamps have shown of the sound's clock.
    const CSoundClock& SoundClock() const { return m_soundClock; }

    // The recording is ending: from now on neither stream waits for the other.
    void Finish() { m_finishing = true; }

    Step Next(Clock::time_point now);

private:
    struct Video {
        int64_t time = 0;
        bool seen = false; // Next has looked at it.
        std::optional<Clock::time_point> arrival;
        int64_t link = 0; // When it came less its stamp, in ms: about the same for the frames of one clock.
        int64_t stamp = 0;
        bool stray = false;       // It was far ahead when no audio was left to close the distance.
        bool placed = false;      // It was put after the last picture as the first of a clock set again.
        bool soundBeside = false; // Sound of its clock was written after it was put in its place.
        bool roomMade = false;    // It moved later with its sound, clear of the sound written before them.
        bool setBack = false;     // Its clock was set back by about the time it was away, as sound before it showed.
        bool told = false;        // The sound clock has learnt of it.
        bool toldLater = false;   // Once the blocks of the last link that came before it have been bounded.
        bool heldWithItsSound = false; // It came in one ms with a block of its clock that the link held as long.
        Deadline waitEnd = kNever;
    };

    // A picture read ahead of its turn, as it came.
    struct PictureRead {
        uint64_t stamp;
        Clock::time_point arrival;
    };

    struct Audio {
        bool bounded = false; // Its bounds are known: until then, only its stamp, length and coming are.
        int64_t time = 0;     // The earliest it may begin, as its stamp allows.
        int64_t latest = 0;   // The latest.
        int64_t slack = 0;    // Later still, for stamps to the ms.
        int64_t duration = 0;
        std::optional<int64_t> videoOnArrival; // Where the video stood when this block came.
        std::optional<Clock::time_point> arrival;
        std::optional<Clock::time_point> nextArrival; // Of the record after it.
        int64_t nextSamples = 0;                      // Of the record after it, as PCM.
        int64_t link = 0;                             // When it came less its length and its stamp, in ms.
        int64_t stamp = 0;
        uint64_t rawStamp = 0;
        std::optional<Clock::duration> pause; // Between the block before and this one, as they came.
        bool split = false;
        bool settled = false;       // Its place is decided: silence leads up to it, or the file begins with it.
        bool beganRun = false;      // It began a run of the sound clock's.
        bool lengthGuessed = false; // It was placed by the least length its frame can have.
        bool placedClosely = false; // Its bounds are no wider than a gap between blocks in a row.
        uint64_t aheadStamp = 0;    // As the camera stamped it, or the last block after it that was told.
        size_t aheadWanted = 0;     // Blocks after it in its run that it waits for.
        bool aheadDone = true;
        std::optional<Clock::time_point> aheadUntil; // The latest they would have come by.
        std::vector<CSoundClock::Upcoming> ahead;
        bool aheadForStamps = false; // They were read for their stamps alone, not their coming.
        // Where it begins a step of coarse stamps: the step, and what came with it up to the next step, once found.
        uint64_t stepAhead = 0;
        int64_t samplesOfStep = 0;
        size_t blocksOfStep = 0;
        int64_t firstFrame = 0; // Of the frames read so: the first, which the held block begins, and the last.
        int64_t lastFrame = 0;
        bool firstFrameEnded = false;
        std::optional<int64_t> lastAheadArrival; // Of the last block read so, in ms.
        int64_t lastAheadSamples = 0;
        std::optional<CSoundClock::ToNextStep> toNextStep;
        bool frameCameWithNext = false; // It begins a frame the SDK cut, and the next frame came within a ms of it.
        // The pictures that came up to a time after it, read ahead, as the camera stamped them.
        std::optional<Clock::time_point> picturesUntil;
        bool picturesDone = true;
        std::vector<PictureRead> pictures;
        // Under coarse stamps, the blocks of its run that came up to a time after it, read ahead into `ahead`.
        bool runAheadDone = true;
        std::optional<Clock::time_point> runAheadUntil;
        uint64_t runAheadStamp = 0;  // As the camera stamped the last of them.
        size_t runAheadByStamps = 0; // Of them, the first, which came in the times that their stamps bound it in.
        bool runAheadByStampsDone = true;
        // Where it begins a frame that the SDK cut and came after a pause: the frames that came with it, as a link
        // hands over what it held, and a few blocks that came as the link went again, read ahead into `ahead`.
        bool cutAheadDone = true;
        uint64_t cutLastStamp = 0;  // As the camera stamped the last block read so.
        uint64_t cutFrameStamp = 0; // As the camera stamped the first block of its frame.
        int64_t cutFrameAfter = 0;  // That stamp after the held block's, in ms.
        size_t cutFrames = 0;       // Frames read after its own.
        size_t cutFree = 0;         // Blocks read that came as the link went again.
    };

    // What a camera's 32-bit clock has read, counted on across its wraps.
    struct CameraClock {
        uint64_t wraps = 0;
        std::optional<uint64_t> last; // As the camera stamped it.
        std::optional<uint64_t> unwrapped;
        std::optional<int64_t> lastArrivalMs;
        int64_t step = 0; // From the stamp before, in ms: a picture's step, or a block's length.
        uint64_t Read(uint64_t stamp, int64_t most, std::optional<Clock::time_point> arrival, const CameraClock& other);
    };

    void AheadToNextStep(uint64_t stamp, uint32_t bytes, bool pcm, std::optional<Clock::time_point> arrival);
    void AheadOfCutFrame(uint64_t stamp, uint32_t bytes, bool split, bool pcm,
                         std::optional<Clock::time_point> arrival);
    void AheadInCoarseRun(uint64_t stamp, uint32_t bytes, bool split, bool pcm,
                          std::optional<Clock::time_point> arrival);
    // Whether stamps `apart` may be those of a block of `ms` and the next while the stamps have not shown their step.
    bool StepsWithin(uint64_t apart, int64_t ms) const;
    bool CameWithTheBlocksAhead() const;
    bool ReadsOnThroughHandOver() const;
    std::vector<CSoundClock::PictureAhead> PicturesAfterTheLastPut() const;
    void See();
    void TellSoundClock();
    bool OfTheLinkBeforeTheNewClock() const;
    bool CameBeforeTheNewClock() const;
    bool CameLongBeforeTheLatePicture() const;
    bool FollowsTheLastBlock() const;
    void Bound();
    int64_t FrameOfLoss() const;
    bool LostWithThePictures() const;
    bool CameWithNext() const;
    Step NextOfBoth(Clock::time_point now);
    void Arrive(Clock::time_point now);
    std::optional<bool> SameClock() const;
    bool OfTheLastPicturesClock(int64_t audioLink) const;
    Step NextOfTwoClocks();
    Step WriteVideoAlone();
    int64_t NewClocksPlace() const;
    void AlignAudio(bool videoNew);
    void MakeRoomForNewSound();
    bool AudioClockChanged(bool videoNew) const;
    bool AudioStampsGoOn() const;
    bool GoesOnFromTheSoundWritten() const;
    int64_t StampStepMs() const;
    bool VideoClockChanged() const;
    bool CameHeldWithItsSound() const;
    bool StampsWentOnWithThePictures() const;
    bool BlockWithThePictureFollows() const;
    bool CameSoonerThanItsClock() const;
    bool NewClocksFirstPicture() const;
    bool SetBackWithItsSound() const;
    bool SetBackBehindTheSound() const;
    int64_t VideoOnArrival() const;
    Step NextOfVideo(Clock::time_point now);
    Step NextOfAudio();
    int64_t GoOnFromTheCut(bool pin);
    std::optional<Step> CutEarlyAudio();
    std::optional<Step> Begin();
    Step CutAudio(int64_t duration);
    void RepairCommonFault();
    int64_t Seam() const;
    bool IsFarAhead(int64_t time) const;
    bool AudioSteppedBack() const;
    void ShiftVideo(int64_t by);
    void ShiftAudio(int64_t by);
    void ShiftBoth(int64_t by);
    void RebaseAudio();
    int64_t MissingAudio() const;
    int64_t Place() const;
    bool CameBeforeTheBlock() const;
    int64_t LeastFrame() const;
    bool GoesOnAlone() const;
    Step WriteEarlier();
    Step WriteVideo();
    Step WriteAudio();
    Step WriteSilence(int64_t duration);

    std::optional<Video> m_video;
    std::optional<Audio> m_audio;
    int64_t m_videoShift = 0; // Added to every stamp.
    int64_t m_audioShift = 0;
    int64_t m_lastVideo = 0;
    int64_t m_picturesSinceBothMoved = 2; // Counts the picture that both streams were last moved with.
    Audio m_lastAudio;
    std::optional<Clock::time_point> m_lastAudioArrival;
    CSoundClock m_soundClock;
    CameraClock m_videoClock;
    // When the last picture put whose stamp did not go on from the one before came.
    std::optional<Clock::time_point> m_videoClockBroke;
    CameraClock m_audioClock;
    std::deque<std::pair<Clock::time_point, int64_t>> m_written; // When the latest pictures came, and their times.
    std::optional<int64_t> m_lastVideoLink; // Of the last picture written, when its coming is known.
    std::deque<int64_t> m_videoLinks;       // Of the latest pictures written, of the last one's clock.
    // How much the link varied under the clock before the last one's, as far as its pictures showed.
    std::optional<int64_t> m_linkSpreadBefore;
    std::optional<int64_t> m_lastAudioLink; // Of the last block written.
    int64_t m_lastVideoStamp = 0;           // In ms, of the last picture written.
    int64_t m_lastVideoStep = 0;            // From the picture before to it.
    int64_t m_lastAudioStamp = 0;
    int64_t m_lastAudioMs = 0; // The length of the last block written.
    int64_t m_audioEnd = 0;    // The time at which the audio written so far ends, silence included.
    bool m_recordAudio = false;
    bool m_audioPut = false;         // A block has come, whose header silence can take.
    bool m_soundWritten = false;     // A block has gone into the file: the sound written ends where a block did.
    bool m_videoWritten = false;     // A picture has gone into the file.
    std::optional<int64_t> m_cutEnd; // Where the last block cut whole before the file began ended,
    int64_t m_cutLatestEnd = 0;      // and where it ended at the latest.
    bool m_begun = false;
    bool m_audioLate = false;  // The wait for audio ran out, and audio has not caught up since.
    bool m_audioMoved = false; // The audio's shift changed, so the next block goes exactly where its time says.
    bool m_finishing = false;
    // The run of the sound written began where blocks placed closely put it, not anywhere in a step of its stamps.
    bool m_soundPlacedClosely = false;
    bool m_pictureOfNewClock = false; // A picture of a clock set again went before the block that came after it.
    size_t m_blocksInRun = 0;         // Put before the held block, their stamps stepping by their lengths.
    uint64_t m_lastPutStamp = 0;      // Of the last block put, as the camera stamped it.
};

} // namespace Qiv::Media
