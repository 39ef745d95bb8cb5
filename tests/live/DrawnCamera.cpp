/*
 * Draws a random camera from a seed and plays it out into timed records, so that a test can hold
 * what becomes of them against the true times of pictures and beeps. DrawCameraShape picks the
 * settings, and MakeCameraStream turns them, session by session, into video and audio records,
 * sorted at the end by arrival. True time is a double in ms that runs on across the sessions,
 * while a session's own clock only makes its stamps. Each random stream depends on its order of
 * draws, so adding or moving one changes what a seed gives.
 */
#include "DrawnCamera.h"

#include "Records.h"
#include "base/Text.h"
#include "support/Clip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

namespace Qiv::Test {
namespace {

constexpr double kRate = 8000; // samples a second, by the camera's own sound clock
// 60 ms at kRate. MakeCameraStream has the same length as a plain 60 where it keeps beeps clear of
// a loss, so the two change together.
constexpr size_t kBeepSamples = 480;
constexpr double kBeepEveryMs = 1500;
constexpr double kAmplitude = 12000;
constexpr double kBeepHertz = 1000;
// Beeps this close to a loss are left out: part of one might be sent.
constexpr double kClearOfLossMs = 300;

// A value listed more than once is drawn more often: {1, 1, 1, 120, 120, 1000, 1000} gives 1 three
// times in seven. The list must not be empty, or size() - 1 wraps.
template <class T>
T Pick(std::mt19937_64& random, std::initializer_list<T> choices)
{
    return *(choices.begin() + std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random));
}

double Uniform(std::mt19937_64& random, double from, double to)
{
    return std::uniform_real_distribution<double>(from, to)(random);
}

// The number goes in as three groups of seven bits, each under a set top bit, so that no byte
// after the header is zero and no start code can arise inside the slice. 300 becomes 0x80, 0x82,
// 0xAC. Numbers repeat after 2^21 pictures.
Bytes Slice(uint32_t number, bool key)
{
    Bytes slice = {key ? kIdr[0] : kInter[0], static_cast<uint8_t>(0x80 | (number >> 14)),
                   static_cast<uint8_t>(0x80 | (number >> 7)), static_cast<uint8_t>(0x80 | number), 0x80};
    return slice;
}

// The camera's clock, read at a moment of a session, rounded down to `step` at its phase. A clock read before it
// reached 0 (sound from before a first picture just after it started) has wrapped: what is sent is its low 32 bits.
uint64_t Rounded(int64_t clock, uint64_t step, uint64_t phase)
{
    // Also keeps a step of 0 from the modulo below.
    if (step <= 1)
        return static_cast<uint64_t>(clock);
    const auto steps = static_cast<int64_t>(step);
    const auto at = static_cast<int64_t>(phase % step);
    const int64_t since = clock - at;
    // Division truncates toward zero, so a negative distance is rounded up in size to still go
    // down in time. With step 120 and phase 50, clock 250 gives 170, and clock -500 is 550 before
    // the phase, which makes five steps and gives -550.
    const int64_t rounded = (since >= 0 ? since / steps : -((-since + steps - 1) / steps)) * steps + at;
    return static_cast<uint64_t>(rounded);
}

} // namespace

std::string CameraShape::Describe() const
{
    std::string text =
        Format("seed %llu: %zu-byte blocks, stamps in steps of %llu ms at %llu, sound %+.0f ppm, %d fps, "
               "pictures up to %d ms late, records up to %.1f ms late",
               static_cast<unsigned long long>(seed), blockBytes, static_cast<unsigned long long>(stampStepMs),
               static_cast<unsigned long long>(stampPhaseMs), soundPpm, fps, pictureJitterMs, sendJitterMs);
    for (const CameraSession& session : sessions) {
        text += Format("; session at clock %llu after %.0f ms, %.0f ms long, ",
                       static_cast<unsigned long long>(session.clockAtStart), session.pauseBeforeMs, session.lengthMs);
        text += session.sound ? Format("sound from %+.0f ms", session.soundFromMs) : std::string("without sound");
        if (session.lossAtMs)
            text += Format(", lost %.0f ms at %.0f", session.lossMs, *session.lossAtMs);
    }
    return text;
}

std::optional<uint64_t> SeedFromEnvironment()
{
    const char* given = std::getenv("QIV_TEST_SEED");
    return given ? ParseNumber<uint64_t>(given) : std::nullopt;
}

CameraShape DrawCameraShape(uint64_t seed)
{
    std::mt19937_64 random(seed);
    CameraShape shape;
    shape.seed = seed;
    shape.blockBytes = Pick<size_t>(random, {320, 640, 960, 960, 1000, 1024, 1280, 1919, 2048});
    shape.stampStepMs = Pick<uint64_t>(random, {1, 1, 1, 120, 120, 1000, 1000});
    shape.stampPhaseMs = std::uniform_int_distribution<uint64_t>(0, shape.stampStepMs - 1)(random);
    shape.soundPpm = Uniform(random, -200, 200);
    shape.fps = Pick(random, {25, 25, 15, 20, 30});
    shape.pictureJitterMs = Pick(random, {0, 0, 2, 5});
    shape.sendJitterMs = Pick(random, {0.0, 0.0, 1.0, 3.0});
    const int sessions = Pick(random, {1, 1, 1, 2, 2, 3});
    shape.sessions.clear();
    for (int i = 0; i < sessions; ++i) {
        CameraSession session;
        const int clock = Pick(random, {0, 1, 2, 2});
        // Either a clock that has just started, one at most 15 s short of 32 bits, which may wrap
        // within the session, or, half the time, one well away from both.
        session.clockAtStart = clock == 0 ? std::uniform_int_distribution<uint64_t>(0, 100'000)(random)
                               : clock == 1
                                   ? (uint64_t{1} << 32) - std::uniform_int_distribution<uint64_t>(0, 15'000)(random)
                                   : 6'000'000 + std::uniform_int_distribution<uint64_t>(0, 100'000'000)(random);
        session.pauseBeforeMs = i == 0 ? 0 : Uniform(random, 0, 3000);
        // A camera's new session cannot send sound from before the last one ended.
        session.soundFromMs = Uniform(random, i == 0 ? -1000 : -std::min(1000.0, session.pauseBeforeMs), 1000);
        session.lengthMs = Uniform(random, 8000, 18'000);
        if (Uniform(random, 0, 1) < 0.25) {
            // The loss is over by the session's end: in one of 8000 ms it starts between 2000 and
            // 4000 and lasts less than 4000.
            session.lossAtMs = Uniform(random, 2000, session.lengthMs - 4000);
            session.lossMs = Uniform(random, 200, 4000);
        }
        shape.sessions.push_back(session);
    }
    // A camera that starts over may stay up only for a picture, or send no sound, before it starts over again. Drawn
    // from a stream of their own, which leaves the cameras that tests name by their seeds as they were.
    std::mt19937_64 restarts(seed ^ 0x1e61);
    if (shape.sessions.size() > 1 && Uniform(restarts, 0, 1) < 0.25) {
        CameraSession& session =
            shape.sessions[std::uniform_int_distribution<size_t>(0, shape.sessions.size() - 1)(restarts)];
        if (Uniform(restarts, 0, 1) < 0.5) {
            // Shorter than one picture interval, so only the picture at the session's start fits:
            // at 25 fps the next would come at 40 ms, past the end.
            session.lengthMs = Uniform(restarts, 1, 1000.0 / shape.fps);
            session.lossAtMs.reset();
        }
        session.sound = Uniform(restarts, 0, 1) < 0.5;
    }
    return shape;
}

CameraStream MakeCameraStream(const CameraShape& shape)
{
    std::mt19937_64 random(shape.seed ^ 0x5eed);
    CameraStream stream;
    const double sendJitter = shape.sendJitterMs;
    const auto late = [&] { return sendJitter > 0 ? Uniform(random, 0, sendJitter) : 0.0; };
    double start = 0;
    for (size_t s = 0; s < shape.sessions.size(); ++s) {
        const CameraSession& session = shape.sessions[s];
        start += session.pauseBeforeMs;
        const auto lost = [&](double at) {
            return session.lossAtMs && at >= start + *session.lossAtMs &&
                   at < start + *session.lossAtMs + session.lossMs;
        };
        // Floor, not truncation, keeps moments before the first picture in order: half a ms before
        // it reads one less than the start. The result may be negative.
        const auto clockAt = [&](double at) {
            return static_cast<int64_t>(session.clockAtStart) + static_cast<int64_t>(std::floor(at - start));
        };
        const double end = start + session.lengthMs;

        // Pictures, and a key frame after each gap.
        bool wasLost = true;
        for (int k = 0;; ++k) {
            const double at = start + k * 1000.0 / shape.fps;
            if (at >= end)
                break;
            if (lost(at)) {
                wasLost = true;
                continue;
            }
            // Lost pictures take no number, so numbers run without a gap over losses and sessions,
            // and index stream.pictures.
            const auto number = static_cast<uint32_t>(stream.pictures.size());
            const bool key = wasLost || k % shape.fps == 0;
            wasLost = false;
            const uint64_t stamp =
                clockAt(at) +
                (shape.pictureJitterMs ? std::uniform_int_distribution<int>(0, shape.pictureJitterMs)(random) : 0);
            const Bytes slice = Slice(number, key);
            stream.pictures.push_back({at, s});
            stream.records.push_back(
                {at + late(), true,
                 (key ? KeyFrame(stamp & 0xFFFFFFFF, slice) : Video{{slice}, stamp & 0xFFFFFFFF}).Record()});
        }

        // The sound, sample by sample of the camera's sound clock, with its beeps.
        const double soundStart = start + session.soundFromMs;
        // The next session counts from this one's end, so start has to move on here too.
        if (!session.sound || soundStart >= end) {
            start = end;
            continue;
        }
        const double msPerSample = 1000 / (kRate * (1 + shape.soundPpm * 1e-6));
        const auto samples = static_cast<size_t>((end - soundStart) / msPerSample);
        std::vector<int16_t> pcm(samples, 0);
        std::vector<double> beeps;
        for (double at = soundStart + Uniform(random, 200, 1200); at < end - 1000;
             at += kBeepEveryMs + Uniform(random, -300, 300)) {
            // The beep starts on a whole sample, and its true time is taken from that sample
            // rather than from the moment drawn.
            const auto first = static_cast<size_t>(std::ceil((at - soundStart) / msPerSample));
            const double heard = soundStart + first * msPerSample;
            if (session.lossAtMs && heard > start + *session.lossAtMs - kClearOfLossMs - 60 &&
                heard < start + *session.lossAtMs + session.lossMs + kClearOfLossMs)
                continue;
            for (size_t i = 0; i < kBeepSamples && first + i < pcm.size(); ++i)
                pcm[first + i] =
                    static_cast<int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * kBeepHertz * i / kRate));
            beeps.push_back(heard);
        }
        const ByteView bytes(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * sizeof(int16_t));
        // An unfinished last block is not sent. Beeps start over 1000 ms before the end, so none
        // of the drawn block lengths, at most about 128 ms, cuts one off.
        for (size_t at = 0; at + shape.blockBytes <= bytes.size(); at += shape.blockBytes) {
            // Dividing as a double keeps half samples: a block of 1919 bytes is 959.5 samples
            // long.
            const double begins = soundStart + static_cast<double>(at) / sizeof(int16_t) * msPerSample;
            const double ends = soundStart + static_cast<double>(at + shape.blockBytes) / sizeof(int16_t) * msPerSample;
            // Looking at both ends is enough only while a loss outlasts a block, as drawn ones do,
            // with 200 ms or more.
            if (lost(begins) || lost(ends))
                continue;
            const uint64_t stamp = Rounded(clockAt(begins), shape.stampStepMs, shape.stampPhaseMs);
            // A camera sends a block once it has been heard.
            stream.records.push_back(
                {ends + late(), false, AudioRecord(bytes.subspan(at, shape.blockBytes), stamp & 0xFFFFFFFF)});
            stream.soundEndsAt = std::max(stream.soundEndsAt, ends);
        }
        for (const double beep : beeps)
            stream.beeps.push_back({beep, s});
        start = end;
    }
    // Each session pushed its pictures before its sound, so arrival order is made here. Being
    // stable, the sort keeps a picture ahead of a block of its session that arrives at the same
    // moment.
    std::stable_sort(stream.records.begin(), stream.records.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    return stream;
}

// Undoes Slice, and needs at least four bytes, beginning with the unit's header byte and not a
// start code.
uint32_t PictureNumber(ByteView slice)
{
    return (slice[1] & 0x7F) << 14 | (slice[2] & 0x7F) << 7 | (slice[3] & 0x7F);
}

} // namespace Qiv::Test
