#include "support/SoundCamera.h"

#include "base/CByteWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <sstream>

namespace Qiv::Test {
namespace {

constexpr double kSampleMs = 0.125; // 8000 Hz.
constexpr uint32_t kSdkBlockBytes = 960;
constexpr uint64_t kSdkBlockMs = 60;
constexpr double kBeepMs = 60;
constexpr double kBeepAmplitude = 12000;
constexpr double kBeepHertz = 1000;
constexpr double kBeepsApart = 400;  // Each follows silence long enough for a judge to find its onset.
constexpr double kBeepMargin = 150;  // From the edges of its session's pictures and sound, and of a loss.
constexpr double kMatchWindow = 150; // An onset farther than this from its beep is not that beep.
constexpr uint64_t kClockWraps = uint64_t{1} << 32;

using Random = std::mt19937_64;

double Uniform(Random& random, double from, double to)
{
    return std::uniform_real_distribution<double>(from, to)(random);
}

bool Chance(Random& random, double p)
{
    return std::bernoulli_distribution(p)(random);
}

template <typename T>
T OneOf(Random& random, std::initializer_list<T> values)
{
    return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(random));
}

bool In(double t, const std::vector<std::pair<double, double>>& spans, double margin = 0)
{
    return std::ranges::any_of(spans,
                               [&](const auto& span) { return t >= span.first - margin && t < span.second + margin; });
}

// What the session's clock reads at `t`, stamped as the camera stamps: pictures to the ms, sound in its steps. The
// steps go on from the clock's start; the reading wraps at 32 bits.
uint64_t Stamp(const CameraSession& session, double t, uint64_t step = 1, uint64_t phase = 0)
{
    const double clock = static_cast<double>(session.clock) + t - session.from;
    const auto reading = static_cast<int64_t>(std::floor(std::max(clock, 0.0)));
    const auto s = static_cast<int64_t>(step);
    const int64_t into = ((reading - static_cast<int64_t>(phase)) % s + s) % s;
    return static_cast<uint64_t>(std::max<int64_t>(reading - into, 0)) % kClockWraps;
}

double PictureGap(const CameraShape& shape)
{
    return 1000.0 / shape.frameRate;
}

// The session's pictures' times, and their places in the clip: a picture after a loss begins at a key frame again.
void AddPictures(const CameraShape& shape, const CameraSession& session, size_t number, std::vector<CameraFrame>& out)
{
    size_t picture = 0;
    bool lost = false;
    for (double t = session.from; t < session.until || t == session.from; t += PictureGap(shape)) {
        if (In(t, session.lostPictures)) {
            lost = true;
            continue;
        }
        if (std::exchange(lost, false))
            picture = 0;
        out.push_back({.arrival = t,
                       .heard = t,
                       .audio = false,
                       .stamp = Stamp(session, t),
                       .session = number,
                       .picture = picture++});
        if (session.until <= session.from)
            break;
    }
}

std::vector<double> DrawBeeps(Random& random, const CameraSession& session)
{
    std::vector<double> beeps;
    if (!session.sound)
        return beeps;
    if (session.beepFirst)
        beeps.push_back(session.soundFrom);
    const double from = std::max(session.from, session.soundFrom) + kBeepMargin;
    const double until = std::min(session.until, session.soundUntil) - kBeepMargin - kBeepMs;
    for (double t = from + Uniform(random, 0, 300); t < until; t += kBeepsApart + Uniform(random, 0, 700)) {
        if (!In(t, session.lostSound, kBeepMargin + kBeepMs) && (beeps.empty() || t - beeps.back() >= kBeepsApart))
            beeps.push_back(t);
    }
    return beeps;
}

void AddSound(const CameraShape& shape, const CameraSession& session, size_t number, const std::vector<double>& beeps,
              std::vector<CameraFrame>& out)
{
    if (!session.sound)
        return;
    // The sound's own clock makes this many samples a ms of the stamps' clock.
    const double sampleMs = kSampleMs / (1 + shape.ppm * 1e-6);
    const auto heardAt = [&](uint64_t sample) { return session.soundFrom + static_cast<double>(sample) * sampleMs; };
    const auto samples = static_cast<uint64_t>((session.soundUntil - session.soundFrom) / sampleMs);
    CByteWriter pcm;
    // The beeps are in order of time, and so are the samples: the beep that a sample may be in is the first that has
    // not ended before it.
    auto beep = beeps.begin();
    for (uint64_t sample = 0; sample < samples; ++sample) {
        const double t = heardAt(sample);
        while (beep != beeps.end() && t >= *beep + kBeepMs)
            ++beep;
        double value = 0;
        if (beep != beeps.end() && t >= *beep)
            value = kBeepAmplitude * std::sin(2 * std::numbers::pi * kBeepHertz * (t - *beep) / 1000);
        pcm.U16Le(static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))));
    }
    const Bytes sound = pcm.Take();
    for (size_t offset = 0; offset + shape.frameBytes <= sound.size(); offset += shape.frameBytes) {
        const double heard = heardAt(offset / 2);
        if (In(heard, session.lostSound))
            continue;
        // It is sent once its last sample has been heard.
        const double sent = heardAt((offset + shape.frameBytes) / 2);
        ByteView frame = ByteView(sound).subspan(offset, shape.frameBytes);
        const bool split = frame.size() >= 2 * kSdkBlockBytes;
        // The SDK cuts a long frame into a block of 60 ms, stamped 60 ms on, and the rest.
        for (uint64_t stamp = Stamp(session, heard, shape.stampStep, shape.stampPhase); !frame.empty();
             stamp += kSdkBlockMs) {
            const size_t length = frame.size() >= 2 * kSdkBlockBytes ? kSdkBlockBytes : frame.size();
            const double blockHeard = heardAt((offset + (shape.frameBytes - frame.size())) / 2);
            out.push_back({.arrival = sent,
                           .heard = blockHeard,
                           .audio = true,
                           .stamp = stamp,
                           .session = number,
                           .split = split,
                           .pcm = ToBytes(frame.first(length))});
            frame = frame.subspan(length);
        }
    }
}

// Frames are sent in the order they are ready, over one connection: none overtakes another. What a stalled link
// held comes when it goes on, one frame after another as fast as the link hands them over; a stall may come again
// before it has caught up.
void Send(Random& random, const CameraShape& shape, const std::vector<CameraSession>& sessions,
          std::vector<CameraFrame>& frames)
{
    std::ranges::stable_sort(frames, {}, &CameraFrame::arrival);
    double last = -1e18;
    for (CameraFrame& frame : frames) {
        frame.arrival = std::max(last + shape.handOverMs,
                                 frame.arrival + shape.delayMs + Uniform(random, 0, shape.jitterMs + 1e-9));
        for (const auto& [from, until] : sessions[frame.session].stalls) {
            if (frame.arrival >= from && frame.arrival < until)
                frame.arrival = until;
        }
        last = frame.arrival;
    }
}

CameraSession DrawSession(Random& random, const CameraShape& shape, double start, double room, uint64_t clock)
{
    CameraSession session{.from = start, .until = start, .clock = clock};
    const double kind = Uniform(random, 0, 1);
    if (kind < 0.12)
        session.until = start; // One picture.
    else if (kind < 0.25)
        session.until = start + Uniform(random, 100, 600);
    else
        session.until = start + std::max(room, 1000.0) * Uniform(random, 0.6, 1);
    session.sound = Chance(random, kind < 0.12 ? 0.4 : 0.85);
    session.soundFrom = session.from + (Chance(random, 0.3) ? 0 : Uniform(random, -400, 400));
    session.soundUntil = session.until + (Chance(random, 0.3) ? 0 : Uniform(random, -400, 400));
    session.soundFrom = std::max(session.soundFrom, start - 400);
    if (session.soundUntil - session.soundFrom < 200)
        session.sound = false;
    session.beepFirst = session.sound && Chance(random, 0.15);
    const double length = session.until - session.from;
    if (length > 3000 && Chance(random, 0.3)) {
        const double at = session.from + Uniform(random, 500, length - 2500);
        const double span = Uniform(random, 60, 2000);
        const double which = Uniform(random, 0, 1);
        if (which < 0.6)
            session.lostSound.push_back({at, at + span});
        else if (which < 0.8)
            session.lostPictures.push_back({at, at + span});
        else {
            session.lostSound.push_back({at, at + span});
            session.lostPictures.push_back({at, at + span});
        }
    }
    (void)shape;
    return session;
}

} // namespace

SoundCamera MakeCamera(uint64_t seed, const CameraShape& shape, std::vector<CameraSession> sessions)
{
    Random random(seed ^ 0x5eed);
    SoundCamera camera{.seed = seed, .shape = shape, .sessions = std::move(sessions)};
    for (size_t number = 0; number < camera.sessions.size(); ++number) {
        const CameraSession& session = camera.sessions[number];
        const std::vector<double> beeps = DrawBeeps(random, session);
        for (const double beep : beeps)
            camera.beeps.push_back({beep, number});
        AddPictures(shape, session, number, camera.frames);
        AddSound(shape, session, number, beeps, camera.frames);
    }
    Send(random, shape, camera.sessions, camera.frames);
    return camera;
}

SoundCamera DrawCamera(uint64_t seed, const CameraLimits& limits)
{
    Random random(seed);
    CameraShape shape;
    shape.frameRate = OneOf<uint32_t>(random, {15, 20, 25, 25, 30});
    shape.frameBytes =
        limits.frameBytes.value_or(OneOf<uint32_t>(random, {960, 960, 1000, 1919, 2100, 640, 1600, 320}));
    shape.stampStep = limits.stampStep.value_or(OneOf<uint64_t>(random, {1, 1, 1, 1, 1, 10, 40, 120, 120, 1000, 1000}));
    shape.stampPhase =
        limits.stampPhase.value_or(std::uniform_int_distribution<uint64_t>(0, shape.stampStep - 1)(random));
    shape.ppm = limits.ppm.value_or(Chance(random, 0.3) ? 0 : Uniform(random, -200, 200));
    shape.delayMs = Uniform(random, 2, 150);
    shape.jitterMs = Chance(random, 0.5) ? Uniform(random, 0, 5) : Uniform(random, 0, 40);

    const size_t count = std::uniform_int_distribution<size_t>(1, std::max<size_t>(limits.mostSessions, 1))(random);
    std::vector<CameraSession> sessions;
    double start = 0;
    uint64_t clock = 0;
    const double share = limits.lengthMs / static_cast<double>(count);
    for (size_t number = 0; number < count; ++number) {
        const double which = Uniform(random, 0, 1);
        if (number == 0 || which < 0.3)
            clock = which < 0.15 ? kClockWraps - static_cast<uint64_t>(Uniform(random, 300, share))
                                 : static_cast<uint64_t>(Uniform(random, 1e4, 4e9));
        else if (which < 0.75)
            clock = static_cast<uint64_t>(Uniform(random, 1000, 20000)); // A fresh power-up.
        else {
            // A clock that reads about what the last one did when that one stopped.
            const CameraSession& last = sessions.back();
            clock = static_cast<uint64_t>(std::max(1000.0, static_cast<double>(last.clock) + last.until - last.from +
                                                               Uniform(random, -500, 500)));
        }
        CameraSession session = DrawSession(random, shape, start, share, clock);
        start = std::max(session.until, session.sound ? session.soundUntil : session.until);
        const double dead = OneOf<int>(random, {0, 1, 1, 2}) == 0
                                ? Uniform(random, 0, 100)
                                : Uniform(random, 100, Chance(random, 0.2) ? 6000 : 1500);
        start += dead;
        sessions.push_back(std::move(session));
        // The next session's sound may begin before its first picture, but not before this one's sound ends.
        start += 400;
    }
    // Drawn apart from the rest, so that a camera without a stall is what it was before stalls were drawn. The link
    // goes on before the session ends: what it holds is lost with it when the camera goes away.
    Random stalls(seed ^ 0x57a11);
    for (CameraSession& session : sessions) {
        const bool stalled = Chance(stalls, 0.25);
        const double span = Chance(stalls, 0.5) ? Uniform(stalls, 100, 600) : Uniform(stalls, 1000, 4000);
        const double room = session.until - session.from - 800 - span;
        if (stalled && room > 0) {
            const double at = session.from + 300 + Uniform(stalls, 0, room);
            session.stalls.push_back({at, at + span});
        }
    }
    return MakeCamera(seed, shape, std::move(sessions));
}

std::string SoundCamera::Describe() const
{
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << "seed " << seed << ": " << shape.frameRate << " pictures a second, frames of "
         << shape.frameBytes << " bytes, stamps in steps of " << shape.stampStep << " ms at " << shape.stampPhase
         << ", sound clock " << shape.ppm << " ppm, delay " << shape.delayMs << " + " << shape.jitterMs << " ms";
    if (shape.handOverMs > 0)
        text << ", handing over a frame in " << shape.handOverMs << " ms";
    for (const CameraSession& session : sessions) {
        text << "; session " << session.from << "-" << session.until << " clock " << session.clock;
        if (session.sound)
            text << " sound " << session.soundFrom << "-" << session.soundUntil;
        else
            text << " no sound";
        for (const auto& [from, until] : session.lostSound)
            text << " sound lost " << from << "-" << until;
        for (const auto& [from, until] : session.lostPictures)
            text << " pictures lost " << from << "-" << until;
        for (const auto& [from, until] : session.stalls)
            text << " link stalled " << from << "-" << until;
        if (session.beepFirst)
            text << " beep first";
    }
    return text.str();
}

Bytes SoundCamera::Record(const CameraFrame& frame, const Clip& clip) const
{
    Bytes record = frame.audio ? AudioRecord(frame.pcm, frame.stamp) : clip.Record(frame.picture, 0);
    QIVDEC_DATA header{};
    std::memcpy(&header, record.data(), sizeof header);
    header.pts = frame.stamp;
    header.isSplit = frame.split ? 1 : 0;
    std::memcpy(record.data(), &header, sizeof header);
    return record;
}

bool SoundCamera::IsKey(const CameraFrame& frame, const Clip& clip) const
{
    return frame.audio || clip.frames[frame.picture % clip.frames.size()].key;
}

std::vector<const CameraFrame*> SoundCamera::Pictures() const
{
    std::vector<const CameraFrame*> pictures;
    for (const CameraFrame& frame : frames) {
        if (!frame.audio)
            pictures.push_back(&frame);
    }
    return pictures;
}

double SoundCamera::LongestPictureGap(size_t first) const
{
    const auto pictures = Pictures();
    double longest = PictureGap(shape);
    for (size_t i = first + 1; i < pictures.size(); ++i)
        longest = std::max(longest, pictures[i]->heard - pictures[i - 1]->heard);
    return longest;
}

BeepVerdict JudgeBeeps(const SoundCamera& camera, std::span<const double> shown, std::span<const double> heard,
                       size_t firstPicture, double startMs)
{
    BeepVerdict verdict;
    const auto all = camera.Pictures();
    const std::span pictures = std::span(all).subspan(std::min(firstPicture, all.size()));
    if (pictures.empty() || shown.size() != pictures.size()) {
        verdict.worst =
            "the output shows " + std::to_string(shown.size()) + " pictures of " + std::to_string(pictures.size());
        verdict.lost = camera.beeps.size();
        return verdict;
    }
    std::vector<bool> used(heard.size());
    for (const CameraBeep& beep : camera.beeps) {
        if (beep.heard < pictures.front()->heard)
            continue;
        std::optional<size_t> with;
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (pictures[i]->session == beep.session && (pictures[i]->heard <= beep.heard || !with))
                with = i;
        }
        if (!with)
            continue; // Its session has no picture in the output: nothing to judge it by.
        const double due = shown[*with] + beep.heard - pictures[*with]->heard;
        // Where a decoder starts is on the output's time line, which leaves out the time the camera was away.
        if (due < shown.front() + startMs)
            continue;
        ++verdict.due;
        size_t nearest = heard.size();
        for (size_t i = 0; i < heard.size(); ++i) {
            if (!used[i] && (nearest == heard.size() || std::abs(heard[i] - due) < std::abs(heard[nearest] - due)))
                nearest = i;
        }
        if (nearest == heard.size() || std::abs(heard[nearest] - due) > kMatchWindow) {
            ++verdict.lost;
            verdict.farthest = std::max(verdict.farthest, kMatchWindow);
            verdict.worst = "a beep heard at " + std::to_string(beep.heard) + " is lost";
            continue;
        }
        used[nearest] = true;
        const double off = heard[nearest] - due;
        if (std::abs(off) > verdict.farthest) {
            verdict.farthest = std::abs(off);
            verdict.worst = "the beep heard at " + std::to_string(beep.heard) + " is " + std::to_string(off) +
                            " ms from its picture";
        }
    }
    verdict.extra = static_cast<size_t>(std::ranges::count(used, false));
    return verdict;
}

double LongestShown(std::span<const double> shown)
{
    double longest = 0;
    for (size_t i = 1; i < shown.size(); ++i)
        longest = std::max(longest, shown[i] - shown[i - 1]);
    return longest;
}

} // namespace Qiv::Test
