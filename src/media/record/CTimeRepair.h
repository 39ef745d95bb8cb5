#pragma once

#include "base/Clock.h"

#include <cstdint>
#include <optional>

namespace Qiv::Media {

// Interleaves the video and audio of one recording and repairs their time stamps: every frame put in comes out
// once, neither stream's time ever falls, and missing audio becomes silence. It holds one frame of each stream
// and has no thread and no clock. docs/recording.md tells the rules. Stamps in and times out are in milliseconds;
// within, time is counted in samples of the sound, so that the sound written is counted exactly.
class CTimeRepair {
public:
    static constexpr int64_t kSamplesPerMs = 8; // 16-bit mono PCM at 8000 Hz.
    // The longest a video frame waits for the audio that belongs before it.
    static constexpr std::chrono::milliseconds kAudioWait{1000};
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
    void PutVideo(uint64_t stamp);
    // `split` marks a block that was cut from a longer frame; its stamp is an estimate.
    void PutAudio(uint64_t stamp, uint32_t bytes, bool split);

    // The recording is ending: from now on neither stream waits for the other.
    void Finish() { m_finishing = true; }

    Step Next(Clock::time_point now);

private:
    struct Video {
        int64_t time = 0;
        bool stray = false; // It was far ahead when no audio was left to close the distance.
        Deadline waitEnd = kNever;
    };

    struct Audio {
        int64_t time = 0;
        int64_t duration = 0;
        int64_t videoOnArrival = 0;           // The last video time written when this block came.
        std::optional<Clock::duration> pause; // Between the block before and this one, as they were first seen.
        bool split = false;
        bool stray = false;
        bool settled = false; // Its place is decided: silence leads up to it, or the file begins with it.
    };

    Step NextOfBoth();
    Step NextOfVideo(Clock::time_point now);
    Step NextOfAudio();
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
    std::optional<Clock::time_point> m_lastAudioSeen;
    int64_t m_audioEnd = 0; // The time at which the audio written so far ends, silence included.
    bool m_recordAudio = false;
    bool m_audioPut = false; // A block has come, whose header silence can take.
    bool m_begun = false;
    bool m_audioLate = false;  // The wait for audio ran out, and audio has not caught up since.
    bool m_audioMoved = false; // The audio's shift changed, so the next block goes exactly where its time says.
    bool m_finishing = false;
};

} // namespace Qiv::Media
