#include "media/record/CTimeRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace Qiv::Media {
namespace {

using Action = CTimeRepair::Action;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kEpoch = 100 * kHour;
constexpr int64_t kLength = 30'000;
constexpr int64_t kFrameMs = 40;
constexpr int64_t kBlockMs = 60;
constexpr int64_t kBytesPerMs = 16;

// What goes wrong with one stream. All times are true times, from the start of the recording.
struct Faults {
    int64_t goneFrom = 0, goneUntil = 0; // No frames.
    int64_t stepAt = 0, stepBy = 0;      // Its clock is set.
    int64_t jitter = 0;                  // Every other frame is stamped this much earlier.
};

struct Frame {
    int64_t trueTime;
    uint64_t stamp;
    int session = 0;                        // Frames of one session of the camera share a clock.
    int64_t bytes = kBlockMs * kBytesPerMs; // Of a block.
};

// Where a frame of a session went. A block's place in the file is where the sound before it ends, whatever time the
// repair gave it.
struct Written {
    int session;
    int64_t stamp, time;
    int64_t place = 0; // Counted from the file's start, for a block.
};

Clock::time_point At(int64_t ms)
{
    return Clock::time_point(std::chrono::milliseconds(ms));
}

std::deque<Frame> MakeStream(int64_t period, const Faults& faults)
{
    std::deque<Frame> frames;
    for (int64_t t = 0; t < kLength; t += period) {
        const int64_t error = (t >= faults.stepAt ? faults.stepBy : 0) - t / period % 2 * faults.jitter;
        if (t < faults.goneFrom || t >= faults.goneUntil)
            frames.push_back({t, static_cast<uint64_t>(kEpoch + t + error)});
    }
    return frames;
}

constexpr int64_t kStepMs = 10; // How often the recorder looks.

// Plays both streams in real time and checks what must always hold.
class Playback {
public:
    Playback(std::deque<Frame> video, std::deque<Frame> audio, bool recordAudio, int64_t length = kLength)
        : m_video(std::move(video)), m_audio(std::move(audio))
    {
        m_repair.SetRecordAudio(recordAudio);
        for (; m_now <= length + kBlockMs; m_now += kStepMs)
            WriteAll();
        framesLeftAtStop = m_video.size() + m_audio.size();
        m_repair.Finish();
        WriteAll();
        EXPECT_TRUE(m_video.empty() && m_audio.empty()) << "frames were lost";
    }

    int64_t VideoSpan() const { return videoTimes.back() - videoTimes.front(); }

    // The least distance between two pictures in a row where the stamps jumped, or fell by more than jitter.
    int64_t ClosestAtASeam() const
    {
        int64_t closest = INT64_MAX;
        for (size_t i = 1; i < writtenVideo.size(); ++i) {
            const int64_t step = writtenVideo[i].stamp - writtenVideo[i - 1].stamp;
            if (step < -kFrameMs || step >= 3000)
                closest = std::min(closest, writtenVideo[i].time - writtenVideo[i - 1].time);
        }
        return closest;
    }

    std::vector<int64_t> videoTimes;
    std::vector<Written> writtenVideo, writtenAudio;
    int64_t audioMs = 0; // With the silence.
    int64_t silenceMs = 0;
    int64_t cutMs = 0;
    std::optional<int64_t> firstAudio; // Where the first block or silence begins, and the last.
    int64_t lastAudio = 0;
    int64_t longestVideoDelay = 0;
    size_t framesLeftAtStop = 0;

private:
    void WriteAll()
    {
        for (;;) {
            if (m_repair.NeedsVideo() && !m_video.empty() && m_video.front().trueTime <= m_now)
                m_repair.PutVideo(m_video.front().stamp, At(m_video.front().trueTime));

            if (m_repair.NeedsAudio() && !m_audio.empty() && Came(m_audio.front())) {
                m_repair.PutAudio(m_audio.front().stamp, static_cast<uint32_t>(m_audio.front().bytes), false,
                                  At(CameAt(m_audio.front())));
                m_toldAhead = 1;
            }
            // The blocks that came after the held one, as a recorder reads them ahead.
            for (; m_repair.WantsAudioAhead() && m_toldAhead < m_audio.size() && Came(m_audio[m_toldAhead]);
                 ++m_toldAhead) {
                const Frame& next = m_audio[m_toldAhead];
                m_repair.AudioAhead(next.stamp, static_cast<uint32_t>(next.bytes), false, true, At(CameAt(next)));
            }
            const auto step = m_repair.Next(At(m_now));
            if (step.action == Action::Wait)
                return;
            Write(step);
        }
    }

    // A block is sent once it has been heard.
    static int64_t CameAt(const Frame& block) { return block.trueTime + block.bytes / kBytesPerMs; }
    bool Came(const Frame& block) const { return CameAt(block) <= m_now; }

    void Write(const CTimeRepair::Step& step)
    {
        if (step.action == Action::Cut) {
            cutMs += step.bytes / kBytesPerMs;
            if ((m_cutFromFront += step.bytes) >= m_audio.front().bytes) {
                m_cutFromFront = 0;
                m_audio.pop_front();
            }
            return;
        }
        uint64_t& last = step.action == Action::Video ? m_lastVideo : m_lastAudio;
        EXPECT_GE(step.time, std::exchange(last, step.time)) << "time fell at " << m_now;
        const auto written = [&](const Frame& held) {
            return Written{held.session, static_cast<int64_t>(held.stamp), static_cast<int64_t>(step.time)};
        };
        if (step.action == Action::Video) {
            writtenVideo.push_back(written(m_video.front()));
            videoTimes.push_back(static_cast<int64_t>(step.time));
            longestVideoDelay = std::max(longestVideoDelay, m_now - m_video.front().trueTime);
            m_video.pop_front();
            return;
        }
        firstAudio = firstAudio.value_or(static_cast<int64_t>(step.time));
        lastAudio = static_cast<int64_t>(step.time);
        if (step.action == Action::Audio) {
            Written block = written(m_audio.front());
            block.stamp += m_cutFromFront / kBytesPerMs;
            block.place = audioBytes / kBytesPerMs;
            writtenAudio.push_back(block);
            audioBytes += m_audio.front().bytes - std::exchange(m_cutFromFront, 0);
            m_audio.pop_front();
        } else {
            EXPECT_LE(step.bytes, CTimeRepair::kMaxSilenceBytes);
            silenceMs += step.bytes / kBytesPerMs;
            audioBytes += step.bytes;
        }
        audioMs = audioBytes / kBytesPerMs;
    }

    CTimeRepair m_repair;
    std::deque<Frame> m_video;
    std::deque<Frame> m_audio;
    int64_t m_now = 0;
    int64_t m_cutFromFront = 0; // Bytes of the block that the repair holds.
    size_t m_toldAhead = 0;     // Blocks told to the repair: the held one and those after it.
    int64_t audioBytes = 0;
    uint64_t m_lastVideo = 0;
    uint64_t m_lastAudio = 0;
};

constexpr Faults Gone(int64_t from, int64_t until)
{
    return {.goneFrom = from, .goneUntil = until};
}

constexpr Faults Step(int64_t by, int64_t at = 6000)
{
    return {.stepAt = at, .stepBy = by};
}

TEST(TimeRepair, EveryFaultLeavesAllFramesInOrderAndInStep)
{
    constexpr int64_t kWhole = kLength - kFrameMs;
    constexpr int64_t kSeamed = kWhole - kFrameMs + 40; // With sound, a seam is longer than a 30th of a second.
    const struct {
        const char* name;
        Faults video, audio;
        int64_t videoSpan, silence, cut = 0;
    } cases[] = {
        {"no fault", {}, {}, kWhole, 0},
        {"audio starts late", {}, Gone(0, 240), kWhole, 240},
        {"audio starts after the wait", {}, Gone(0, 9000), kWhole, 9000},
        {"video starts late, and the sound before it is left out", Gone(0, 4000), {}, kWhole - 4000, 0, 4000},
        {"video starts within a block", Gone(0, 40), {}, kWhole - 40, 0, 40},
        {"a skipped slot", {}, Gone(6000, 6060), kWhole, 60},
        {"audio jitters across the slots' edges", {}, {.jitter = 1}, kWhole, 0},
        {"audio pauses", {}, Gone(6000, 18000), kWhole, 12000},
        {"audio stops before the end", {}, Gone(20000, kLength), kWhole, kWhole - 20040},
        {"all the sound is from before the first picture", Gone(0, 4000), Gone(3960, kLength), kWhole - 4000,
         kWhole - 4000, 3960},
        {"video pauses", Gone(6000, 12000), {}, kWhole, 0},
        {"both pause briefly", Gone(6000, 8400), Gone(6000, 8400), kWhole, 2400},
        {"both pause, and the gap is cut", Gone(6000, 12000), Gone(6000, 12000), kWhole - 6000, 0},
        {"both pause, video for longer", Gone(6000, 14000), Gone(6000, 12000), kWhole - 6000, 0},
        {"both pause, audio for longer", Gone(6000, 12000), Gone(6000, 14400), kSeamed - 6000, 2400},
        {"both jump", Step(kHour), Step(kHour), kWhole, 0},
        {"both jump to a clock set again, the video a little less: the sound keeps to its stamps against the pictures",
         Step(kHour - 30), Step(kHour), kWhole, 30},
        {"video jumps", Step(kHour), {}, kSeamed, 0},
        {"video jumps a little over 3 s", Step(3200), {}, kSeamed, 0},
        {"audio jumps", {}, Step(kHour), kWhole, 0},
        {"audio jumps a little over 3 s", {}, Step(3240), kWhole, 0},
        {"audio has a clock of its own", {}, Step(kHour, 0), kWhole, 0},
        {"both step back", Step(-kHour), Step(-kHour), kWhole, 0},
        {"video steps back", Step(-kHour), {}, kSeamed, 0},
        {"video steps back a little", Step(-90), {}, kSeamed, 0},
        {"pictures now and then stamped a little before the one before",
         {.jitter = kFrameMs + 3},
         {},
         kWhole - kFrameMs + 1,
         0},
        {"audio steps back", {}, Step(-kHour), kWhole, 0},
        {"the clock jumps while audio is away", Step(kHour), {3000, 12000, 6000, kHour}, kSeamed, 9000},
        {"video jumps while audio is away", Step(kHour), Gone(3000, 12000), kSeamed, 9040, 60},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Playback result(MakeStream(kFrameMs, test.video), MakeStream(kBlockMs, test.audio), true);
        EXPECT_EQ(result.VideoSpan(), test.videoSpan);
        EXPECT_EQ(result.silenceMs, test.silence);
        EXPECT_NEAR(result.cutMs, test.cut, 3) << "a block stamped to the ms may begin a little after its stamp";
        EXPECT_NEAR(result.audioMs, result.VideoSpan() + kFrameMs, kBlockMs) << "sound and picture parted";
        EXPECT_GE(result.firstAudio.value_or(0), result.videoTimes.front()) << "sound before the first picture";
        EXPECT_LT(result.lastAudio, result.videoTimes.back() + kBlockMs) << "sound long after the last picture";
        EXPECT_LE(result.longestVideoDelay, 1100) << "the ring would overrun";
        EXPECT_LE(result.framesLeftAtStop, 2U) << "a stream stalled";
    }
}

// A session of the camera, from its connection to its end. Its clock reads `stamp` at `from`, and its sound comes in
// blocks on that clock's 60 ms grid.
struct Session {
    int64_t from, until, stamp;
    bool audio = true;
};

std::pair<std::deque<Frame>, std::deque<Frame>> MakeSessions(std::initializer_list<Session> sessions)
{
    std::pair<std::deque<Frame>, std::deque<Frame>> streams;
    int number = 0;
    for (const Session& session : sessions) {
        const auto add = [&](std::deque<Frame>& stream, int64_t first, int64_t period) {
            for (int64_t t = first; t < session.until; t += period)
                stream.push_back({t, static_cast<uint64_t>(kEpoch + session.stamp + t - session.from), number});
        };
        add(streams.first, session.from, kFrameMs);
        const int64_t onGrid = (kBlockMs - session.stamp % kBlockMs) % kBlockMs;
        if (session.audio)
            add(streams.second, session.from + onGrid, kBlockMs);
        ++number;
    }
    return streams;
}

// How far each block lies from the pictures of its session, by their stamps: the worst of them. Within a session,
// the pictures keep one distance between stamp and time but for one that was late, which is what a block is held to.
int64_t FarthestFromItsPictures(const Playback& result)
{
    std::map<int, std::map<int64_t, int>> distances;
    for (const Written& picture : result.writtenVideo)
        ++distances[picture.session][picture.time - picture.stamp];
    int64_t farthest = 0;
    for (const Written& block : result.writtenAudio) {
        const auto& ofSession = distances[block.session];
        const auto usual = std::max_element(ofSession.begin(), ofSession.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
        if (usual != ofSession.end()) {
            const int64_t time = result.videoTimes.front() + block.place;
            farthest = std::max(farthest, std::abs(time - block.stamp - usual->first));
        }
    }
    return farthest;
}

// A camera's clock is 32 bits wide, and wraps some 49 days after it was set. Across the wrap its pictures and sound go
// on as before, each stream wrapping at its own frame: no picture is moved to a seam, and no block away from it.
TEST(TimeRepair, AWrapOfTheCamerasClockIsNoBreak)
{
    constexpr int64_t kWrap = int64_t{1} << 32;
    constexpr int64_t kPictureMs = 66; // 15 pictures a second, far from a seam's length.
    for (const int64_t wrapAt : {10'000, 10'030}) {
        SCOPED_TRACE(testing::Message() << "the clock wraps at " << wrapAt << " ms");
        const auto stamp = [&](int64_t t) { return static_cast<uint64_t>((kWrap - wrapAt + t) % kWrap); };
        std::deque<Frame> video, audio;
        for (int64_t t = 0; t < kLength; t += kPictureMs)
            video.push_back({t, stamp(t)});
        for (int64_t t = 0; t < kLength; t += kBlockMs)
            audio.push_back({t, stamp(t)});
        const Playback result(std::move(video), std::move(audio), true);
        ASSERT_EQ(result.videoTimes.size(), static_cast<size_t>((kLength + kPictureMs - 1) / kPictureMs));
        for (size_t i = 1; i < result.videoTimes.size(); ++i)
            EXPECT_EQ(result.videoTimes[i] - result.videoTimes[i - 1], kPictureMs) << "picture " << i;
        int64_t farthest = 0;
        for (const Written& block : result.writtenAudio) {
            const int64_t heard = (block.stamp + wrapAt) % kWrap;
            const size_t picture = static_cast<size_t>(heard / kPictureMs);
            const int64_t due = result.videoTimes[picture] - result.videoTimes.front() + heard % kPictureMs;
            farthest = std::max(farthest, std::abs(block.place - due));
        }
        EXPECT_LE(farthest, 1) << "a block away from its picture";
    }
}

// A camera that loses power twice in quick succession may send a picture or two of the session between, and its
// clock may be set again each time, or not. Whatever the stamps between, each session's sound stays with its pictures.
TEST(TimeRepair, SessionsInQuickSuccessionKeepTheirSoundWithTheirPictures)
{
    const struct {
        const char* name;
        std::initializer_list<Session> sessions;
    } cases[] = {
        {"a lone picture far ahead, then the clock set again",
         {{0, 6000, 0}, {6100, 6101, 10'600, false}, {6250, kLength, 370}}},
        {"the clock set again twice, the second time a little behind the first",
         {{0, 6000, 0}, {6100, 6101, 5225, false}, {6280, kLength, 5203}}},
        {"the clock set again, a little behind the last picture and on the last block",
         {{0, 6000, 0}, {6500, kLength, 5912}}},
        {"a session of two pictures and a block after a gap, then the clock set again",
         {{0, 6000, 0}, {6130, 6200, 6130}, {6350, kLength, 4970}}},
        {"the clock set again after a second, the new sound due less than a block after the old",
         {{0, 6000, 0}, {7000, kLength, 481}}},
        {"the clock set again after a second, the new sound due before the old one ends",
         {{0, 6000, 0}, {7000, kLength, 185}}},
        {"a lone picture, then the clock set again a little more than jitter behind it",
         {{0, 6000, 0}, {6050, 6051, 531, false}, {6150, kLength, 481}}},
        {"a session of a picture and a block far ahead, then the clock set again",
         {{0, 6000, 0}, {6050, 6085, 10'590}, {6150, kLength, 1035}}},
        {"the clock set again, the pictures' stamps falling a little more than the sound's",
         {{0, 6000, 0}, {6100, kLength, 1000}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto [video, audio] = MakeSessions(test.sessions);
        const Playback result(std::move(video), std::move(audio), true);
        EXPECT_EQ(FarthestFromItsPictures(result), 0) << "sound and picture parted";
        // A file of 30 pictures a second would put a picture closer than that to the one before in the place after.
        EXPECT_GT(result.ClosestAtASeam(), 1000 / 30) << "a picture too close to the one before";
        EXPECT_LE(result.longestVideoDelay, 1100) << "the ring would overrun";
    }
}

// A camera whose blocks of 1000 bytes last 62.5 ms, each stamped in whole ms, for an hour: the sound is counted
// exactly, so it neither drifts from its pictures nor gains silence that nobody lost.
TEST(TimeRepair, AnHourOfBlocksOfAnyLengthStaysWithItsPictures)
{
    constexpr int64_t kBlockBytes = 1000;
    std::deque<Frame> video, audio;
    for (int64_t t = 0; t < kHour; t += kFrameMs)
        video.push_back({t, static_cast<uint64_t>(kEpoch + t)});
    for (int64_t block = 0; block * kBlockBytes / kBytesPerMs < kHour; ++block) {
        const int64_t t = block * kBlockBytes / kBytesPerMs;
        audio.push_back({.trueTime = t, .stamp = static_cast<uint64_t>(kEpoch + t), .bytes = kBlockBytes});
    }
    const Playback result(std::move(video), std::move(audio), true, kHour);
    const Written& last = result.writtenAudio.back();
    EXPECT_NEAR(result.videoTimes.front() + last.place, last.time, 20) << "the last block is away from its pictures";
    EXPECT_LE(FarthestFromItsPictures(result), 20);
    EXPECT_EQ(result.silenceMs, 0);
    // An AVI shows a picture for a 30th of a second, and the sound ends with a whole block.
    EXPECT_NEAR(static_cast<double>(result.audioMs), static_cast<double>(result.VideoSpan() + kFrameMs),
                1000.0 / 30 + static_cast<double>(kBlockBytes) / kBytesPerMs);
}

// A camera whose sound is coded on a clock of its own, 100 ppm faster or slower than the clock that stamps it, for an
// hour: each block keeps within a few ms of its stamp, since the sound written is kept inside what the stamps allow,
// by silence when it falls behind and by leaving sound out when it runs ahead (360 ms in an hour).
TEST(TimeRepair, ASoundClockOffItsStampsKeepsToThemForAnHour)
{
    for (const double ppm : {100.0, -100.0}) {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        std::deque<Frame> video, audio;
        for (int64_t t = 0; t < kHour; t += kFrameMs)
            video.push_back({t, static_cast<uint64_t>(kEpoch + t)});
        const double blockMs = static_cast<double>(kBlockMs) / (1 + ppm * 1e-6);
        for (int64_t block = 0; static_cast<double>(block) * blockMs < kHour; ++block) {
            const auto t = static_cast<int64_t>(static_cast<double>(block) * blockMs);
            audio.push_back({t, static_cast<uint64_t>(kEpoch + t)});
        }
        const Playback result(std::move(video), std::move(audio), true, kHour);
        int64_t farthest = 0;
        for (const Written& block : result.writtenAudio)
            farthest = std::max(farthest, std::abs(result.videoTimes.front() + block.place - block.stamp));
        EXPECT_LE(farthest, 4) << "a block away from its stamp";
        EXPECT_LE(ppm > 0 ? result.cutMs : result.silenceMs, 400);
    }
}

// A camera whose clock is coarser than its blocks stamps several of them with one time, and the recording may stop
// while their sound goes on: the sound keeps its length, and what was heard after the last picture stays, since the
// camera sent it before the stop.
TEST(TimeRepair, SoundStampedCoarselyKeepsWhatWasHeardAfterTheLastPicture)
{
    for (const int64_t step : {120, 1000}) {
        SCOPED_TRACE(step);
        std::deque<Frame> video, audio;
        // The last picture comes as the clock reads a new step.
        for (int64_t t = 0; t <= kLength; t += kFrameMs)
            video.push_back({t, static_cast<uint64_t>(kEpoch + t)});
        for (int64_t t = 0; t < kLength + 2 * step; t += kBlockMs)
            audio.push_back({t, static_cast<uint64_t>(kEpoch + t / step * step)});
        const int64_t sent = std::ssize(audio) * kBlockMs;
        const Playback result(std::move(video), std::move(audio), true, kLength + 2 * step);
        EXPECT_EQ(result.silenceMs, 0);
        EXPECT_EQ(result.cutMs, 0);
        EXPECT_EQ(result.audioMs, sent) << "sound heard before the stop was lost";
    }
}

// A camera whose clock reads in steps of 120 ms, two blocks to a stamp, loses power and comes back on a clock set
// again, its sound after its pictures or not. The block of the old clock that shares its stamp with the one before is
// sound, not a sign of the new clock: nothing is cut, and each block lies no further from its pictures than its stamp
// from its true time.
TEST(TimeRepair, SoundStampedCoarselyKeepsItsPicturesAcrossANewClock)
{
    constexpr int64_t kStep = 120;
    for (const int64_t newClock : {1021, 1081, 5000}) {
        for (const int64_t audioDelay : {0, 60, 200, 900}) {
            SCOPED_TRACE(testing::Message() << "new clock " << newClock << ", sound " << audioDelay << " ms after");
            std::deque<Frame> video, audio;
            // Stamps from a clock that reads `clock` at `from`, in steps of `step`.
            const auto add = [](std::deque<Frame>& stream, int64_t from, int64_t until, int64_t period, int64_t clock,
                                int session, int64_t step) {
                for (int64_t t = from; t < until; t += period)
                    stream.push_back({t, static_cast<uint64_t>(kEpoch + (clock + t - from) / step * step), session});
            };
            // The old clock's last block is held while the first picture of the new one comes.
            add(video, 0, 5930, kFrameMs, 2040, 0, 1);
            add(audio, 0, 6000, kBlockMs, 2040, 0, kStep);
            add(video, 6100, 20000, kFrameMs, newClock, 1, 1);
            const int64_t onStep = (newClock + audioDelay + kStep - 1) / kStep * kStep;
            add(audio, 6100 + onStep - newClock, 20000, kBlockMs, onStep, 1, kStep);
            const Playback result(std::move(video), std::move(audio), true, 20000);
            EXPECT_EQ(result.cutMs, 0);
            EXPECT_LE(FarthestFromItsPictures(result), kStep - kBlockMs);
        }
    }
}

// A file of 30 pictures a second puts a picture that comes closer than a 30th of a second after the one before in the
// place after, away from its sound: a recording with sound takes a longer seam.
TEST(TimeRepair, AJumpOrAStepBackLeaves30MsWithoutSoundAnd40MsWithIt)
{
    for (const bool recordAudio : {false, true}) {
        const int64_t seam = recordAudio ? 40 : 30;
        for (const auto& [by, gap] :
             {std::pair{int64_t{2959}, int64_t{2999}}, {2960, seam}, {kHour, seam}, {-40, 0}, {-41, seam}}) {
            SCOPED_TRACE(testing::Message() << "by " << by << ", audio on: " << recordAudio);
            const Playback result(MakeStream(kFrameMs, Step(by)), {}, recordAudio);
            EXPECT_EQ(result.videoTimes[150] - result.videoTimes[149], gap);
            EXPECT_EQ(result.VideoSpan(), kLength - 2 * kFrameMs + gap);
            // A picture waits a second for its sound by the times they came, and for as long as a put may take.
            const auto wait = CTimeRepair::kAudioWait + CTimeRepair::kPutWithin;
            EXPECT_EQ(result.longestVideoDelay, recordAudio ? wait.count() + kStepMs : 0);
        }
    }
}

TEST(TimeRepair, StartsWithSilenceOrWithTheAudio)
{
    const auto begin = [](uint64_t video, uint64_t audio) {
        CTimeRepair repair;
        repair.SetRecordAudio(true);
        repair.PutVideo(video);
        repair.PutAudio(audio, 960, false);
        return repair;
    };

    CTimeRepair late = begin(1000, 1200);
    const auto silence = late.Next({});
    EXPECT_EQ(silence.action, Action::Silence);
    EXPECT_EQ(silence.bytes, 3200U);
    EXPECT_EQ(late.Next({}).action, Action::Video);

    // The sound from before the first picture is left out, and the picture keeps its time.
    CTimeRepair early = begin(1200, 1000);
    EXPECT_EQ(early.Next({}).action, Action::Cut);
    early.PutAudio(1180, 960, true);
    const auto cut = early.Next({});
    EXPECT_EQ(cut.action, Action::Cut);
    EXPECT_EQ(cut.bytes, 320U);
    EXPECT_EQ(early.Next({}).time, 1200U);

    // A block stamped before the sound written ends lies over it: what runs ahead of its stamp, but for a ms or two
    // that a stamp to the ms may be late, is left out, and the rest follows the sound written.
    early.PutAudio(1190, 960, false);
    const auto over = early.Next({});
    EXPECT_EQ(over.action, Action::Cut);
    EXPECT_NEAR(over.bytes, (1240 - 1190) * 16, 3 * 16);
    const auto video = early.Next({});
    EXPECT_EQ(video.action, Action::Video);
    EXPECT_EQ(video.time, 1200U);
    early.PutVideo(1400);
    EXPECT_EQ(early.Next({}).time, 1240U);
    early.PutAudio(1250, 960, false);
    const auto after = early.Next({});
    EXPECT_EQ(after.action, Action::Audio);
    EXPECT_EQ(after.time, 1250U);
}

// A record as a camera sent it, and when it came, in ms.
struct Sent {
    uint64_t stamp;
    int64_t came;
    uint32_t bytes = 0; // Of a block.
};

// What a recorder writes of a camera's pictures and blocks, fed as they come or read from a backlog: it puts what it
// needs of what has come, tells the repair of the records after those it holds as far as the repair looks ahead, and
// asks for the next step, as the recorder's pump does.
std::vector<std::tuple<int, uint64_t, uint32_t>> Recorded(const std::vector<Sent>& video,
                                                          const std::vector<Sent>& audio, bool fromABacklog)
{
    CTimeRepair repair;
    repair.SetRecordAudio(true);
    const int64_t last = std::max(video.back().came, audio.back().came);
    int64_t now = fromABacklog ? last + 1000 : 0;
    const auto came = [&](const std::vector<Sent>& records, size_t i) {
        return i < records.size() && records[i].came <= now;
    };
    size_t putVideo = 0, putAudio = 0, videoAhead = 0, audioAhead = 0;
    std::vector<std::tuple<int, uint64_t, uint32_t>> steps;
    const auto pump = [&] {
        for (;;) {
            if (repair.NeedsVideo() && came(video, putVideo)) {
                repair.PutVideo(video[putVideo].stamp, At(video[putVideo].came));
                videoAhead = std::max(videoAhead, ++putVideo);
            }
            if (repair.NeedsAudio() && came(audio, putAudio)) {
                repair.PutAudio(audio[putAudio].stamp, audio[putAudio].bytes, false, At(audio[putAudio].came));
                audioAhead = ++putAudio;
                videoAhead = putVideo;
            }
            for (; repair.WantsAudioAhead() && came(audio, audioAhead); ++audioAhead)
                repair.AudioAhead(audio[audioAhead].stamp, audio[audioAhead].bytes, false, true,
                                  At(audio[audioAhead].came));
            for (; repair.WantsVideoAhead() && came(video, videoAhead); ++videoAhead)
                repair.VideoAhead(video[videoAhead].stamp, At(video[videoAhead].came));
            if (!repair.NeedsAudio() && came(audio, putAudio))
                repair.NextAudioCame(At(audio[putAudio].came), audio[putAudio].bytes);
            const CTimeRepair::Step step = repair.Next(At(now));
            if (step.action == Action::Wait)
                return;
            steps.emplace_back(static_cast<int>(step.action), step.time, step.bytes);
        }
    };
    for (; now <= last + 3000; ++now)
        pump();
    repair.Finish();
    pump();
    return steps;
}

// A camera's lone picture of a session without sound, and then a clock set again whose sound is stamped in steps of
// a second. Read from a backlog, that picture is put with the first block of the new clock; fed as they come, the
// picture is looked at before the block comes. The sound clock learns of it before the block is weighed either way,
// and the recording is the same.
TEST(TimeRepair, ALonePictureBeforeANewClocksSoundIsWeighedAlikeHoweverTheRecorderReads)
{
    constexpr int64_t kDelayMs = 45;
    constexpr int64_t kNewClockAt = 428;
    constexpr int64_t kNewClock = 3276;
    std::vector<Sent> video{{85137972, kDelayMs}};
    for (int64_t t = kNewClockAt; t < 4000; t += 50)
        video.push_back({static_cast<uint64_t>(kNewClock + t - kNewClockAt), t + kDelayMs});
    // The link varies by a few ms, and the first block came late by as much.
    std::vector<Sent> audio;
    for (int64_t t = kNewClockAt; t < 4000; t += 20) {
        const int64_t clock = kNewClock + t - kNewClockAt;
        const int64_t jitter = ((t - kNewClockAt) / 20 * 3 + 3) % 4;
        audio.push_back({static_cast<uint64_t>((clock - 582) / 1000 * 1000 + 582), t + 20 + kDelayMs + jitter, 320});
    }
    EXPECT_EQ(Recorded(video, audio, true), Recorded(video, audio, false));
}

TEST(TimeRepair, WildStampsNeverBlowUpTheFile)
{
    for (unsigned seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 random(seed);
        int faults = 0;
        const auto disturb = [&](std::deque<Frame> frames) {
            uint64_t error = 0;
            for (Frame& frame : frames) {
                if (random() % 100 == 0) {
                    error += random() % 2 ? random() : random() % 10'000 - 5000;
                    ++faults;
                }
                frame.stamp += error;
            }
            return frames;
        };
        const auto video = disturb(MakeStream(kFrameMs, {}));
        const Playback result(video, disturb(MakeStream(kBlockMs, Gone(5000, 5000 + seed * 30))), true);
        EXPECT_LT(result.VideoSpan(), kLength + faults * 3000);
        EXPECT_LT(result.audioMs, kLength + faults * 3000);
    }
}

} // namespace
} // namespace Qiv::Media
