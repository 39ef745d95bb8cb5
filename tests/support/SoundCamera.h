// Cameras drawn at random within what cameras do, and a judge of what a road made of their sound, by true time.
//
// A camera's sound is heard, cut into blocks and stamped by a clock of its own; each block is sent once it has been
// heard, and each picture once it is taken. Everything here is in true ms, the time at which a picture was taken or a
// sound heard, but for the stamps, which are what the camera's clock read.
#pragma once

#include "base/Bytes.h"
#include "support/Clip.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Qiv::Test {

// How a camera cuts, stamps and sends its sound.
struct CameraShape {
    uint32_t frameRate = 25;
    uint32_t frameBytes = 960; // A frame of the camera's coder; the SDK cuts one of two blocks of 960 or more.
    uint64_t stampStep = 1;    // Its clock reads in steps this long: a stamp is the start of the step it is in.
    uint64_t stampPhase = 0;   // A step begins where the clock reads this, modulo the step.
    double ppm = 0;            // The sound's clock runs this much fast (or slow, below 0) against the stamps' clock.
    double delayMs = 20;       // The least time from a frame's being sent to its coming.
    double jitterMs = 0;       // Up to this much more, at random.
    double handOverMs = 0;     // The least time between two frames that the link hands over from what it held.
};

// A camera's run from a power-up to a power cut.
struct CameraSession {
    double from, until;   // Its pictures, every 1000 / frameRate ms in between; one at least.
    uint64_t clock;       // What its clock reads at `from`. A clock is 32 bits wide, and wraps.
    bool sound = true;    // Whether it has sound at all.
    double soundFrom = 0; // Its sound, when it has some: before or after its pictures.
    double soundUntil = 0;
    std::vector<std::pair<double, double>> lostSound = {};    // Blocks begun in these spans never come.
    std::vector<std::pair<double, double>> lostPictures = {}; // Nor pictures taken in these.
    // The link holds what would come in these spans, and hands it over at their ends as fast as it can, the clock going
    // on.
    std::vector<std::pair<double, double>> stalls = {};
    bool beepFirst = false; // Its sound begins with a beep.
};

// A picture or a block, as the SDK hands it over.
struct CameraFrame {
    double arrival; // When it came.
    double heard;   // When its picture was taken, or the block's first sample was heard.
    bool audio;
    uint64_t stamp;
    size_t session;
    size_t picture = 0; // Of the session, from 0: which frame of a clip to send. A session begins with a key frame.
    bool split = false; // One of the blocks that the SDK cut from a longer frame.
    Bytes pcm = {};     // A block's 16-bit mono PCM at 8000 Hz.
};

struct CameraBeep {
    double heard; // Its first sample. A beep is a 1 kHz tone of 60 ms.
    size_t session;
};

struct SoundCamera {
    uint64_t seed = 0;
    CameraShape shape;
    std::vector<CameraSession> sessions;
    std::vector<CameraFrame> frames; // In the order they come.
    std::vector<CameraBeep> beeps;   // In order of time.

    // What the seed drew, to print with each case.
    std::string Describe() const;
    // The frame as a media record: a picture is a frame of `clip`, which must begin with a key frame.
    Bytes Record(const CameraFrame& frame, const Clip& clip) const;
    bool IsKey(const CameraFrame& frame, const Clip& clip) const;
    // The pictures, in the order they come.
    std::vector<const CameraFrame*> Pictures() const;
    // The longest time between two pictures in a row, in true time, over the pictures from `first` on.
    double LongestPictureGap(size_t first = 0) const;
    // Whether every stamp of its sound is to the ms.
    bool StampsToTheMs() const { return shape.stampStep == 1; }
};

// What may be drawn. A field that is set is not drawn.
struct CameraLimits {
    double lengthMs = 10000;
    size_t mostSessions = 4;
    std::optional<uint32_t> frameBytes;
    std::optional<uint64_t> stampStep;
    std::optional<uint64_t> stampPhase;
    std::optional<double> ppm;
};

SoundCamera DrawCamera(uint64_t seed, const CameraLimits& limits = {});

// The camera with these sessions: its frames and beeps, drawn from `seed` where the sessions leave them open.
SoundCamera MakeCamera(uint64_t seed, const CameraShape& shape, std::vector<CameraSession> sessions);

// How a road's output kept the camera's beeps.
struct BeepVerdict {
    size_t due = 0;         // Beeps heard from the first picture on.
    size_t lost = 0;        // Of those, heard nowhere near their place.
    size_t extra = 0;       // Onsets that are no beep's.
    double farthest = 0;    // The farthest a beep lay from where its pictures put it, in ms.
    std::string worst = {}; // Which beep that was.
};

// Judges a road's output. `shown` is when each picture from `firstPicture` on (in the order they came) is shown on the
// output's time line, and `heard` each onset of sound on that line. A beep is due where the picture of its session
// taken last before it is shown, plus the true time between them.
// Beeps due within `startMs` of the first picture on the output's time line are not judged.
BeepVerdict JudgeBeeps(const SoundCamera& camera, std::span<const double> shown, std::span<const double> heard,
                       size_t firstPicture = 0, double startMs = 0);

// The longest a picture is shown: between two that follow each other, in ms.
double LongestShown(std::span<const double> shown);

} // namespace Qiv::Test
