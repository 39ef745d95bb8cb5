// Cameras drawn at random within what cameras do, with beeps at known true times, as they reach the live server.
#pragma once

#include "base/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Qiv::Test {

// One session of a camera: a reading of its clock, from a first picture on.
struct CameraSession {
    uint64_t clockAtStart = 0;      // the camera's clock at the session's first picture, in ms
    double soundFromMs = 0;         // when its sound begins, after its first picture (before it, if below 0)
    double pauseBeforeMs = 0;       // since the session before ended
    double lengthMs = 20'000;       // of pictures
    std::optional<double> lossAtMs; // both streams lost for a while, the clock going on
    double lossMs = 0;
    bool sound = true; // whether it has sound at all
};

struct CameraShape {
    size_t blockBytes = 960;
    uint64_t stampStepMs = 1; // the sound's stamps are the clock rounded down to this, at its phase
    uint64_t stampPhaseMs = 0;
    double soundPpm = 0; // how fast the camera's sound clock runs against its stamps
    int fps = 25;
    int pictureJitterMs = 0; // a picture's stamp is up to this late
    double sendJitterMs = 0; // each record reaches the server up to this late
    std::vector<CameraSession> sessions = {CameraSession{}};
    uint64_t seed = 1; // for the jitters

    std::string Describe() const;
};

CameraShape DrawCameraShape(uint64_t seed);
// The seed that QIV_TEST_SEED gives, to make one camera again; nothing without it.
std::optional<uint64_t> SeedFromEnvironment();

// What such a camera sends, in the order in which it reaches the server.
struct CameraStream {
    struct Record {
        double at = 0; // true time, in ms
        bool video = false;
        Bytes bytes;
    };
    struct Picture {
        double at = 0;
        size_t session = 0;
    };
    struct Beep {
        double at = 0;
        size_t session = 0;
    };
    std::vector<Record> records;
    std::vector<Picture> pictures; // by number
    std::vector<Beep> beeps;       // of the sound that is sent
    double soundEndsAt = 0;
};

CameraStream MakeCameraStream(const CameraShape& shape);

// The number of the picture whose slice this is, as MakeCameraStream numbers them.
uint32_t PictureNumber(ByteView slice);

} // namespace Qiv::Test
