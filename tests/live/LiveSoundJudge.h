// Judges the live stream's sound by the true time at which the camera heard it.
#pragma once

#include "DrawnCamera.h"

#include "base/Bytes.h"

#include <map>
#include <string>
#include <vector>

namespace Qiv::Test {

struct LiveSoundVerdict {
    size_t beeps = 0;   // that should be heard: from their session's first picture on
    size_t lost = 0;    // of them, not heard at all
    size_t off = 0;     // heard further than the bound from their picture
    double worstMs = 0; // the furthest that a beep was heard from its picture, either way
    std::string worst;  // which, and where
    std::string lostNote;
    std::vector<std::pair<double, double>> heard; // each beep's true time, and how far from its picture

    bool Holds() const { return lost == 0 && off == 0; }
};

// Feeds the camera's records to one player's tracks in the order in which they reach the server, wired as the live
// server wires them, and has FFmpeg decode the AAC that the player is sent. Each beep should be heard within
// `boundMs` of the time that the stream gives the picture taken as it was heard.
LiveSoundVerdict JudgeLiveSound(const CameraStream& stream, double boundMs = 20);

// The same for what a player was sent: its audio tags as an FLV file, and the time of each picture by its number.
LiveSoundVerdict JudgeSentSound(const CameraStream& stream, ByteView soundFlv,
                                const std::map<uint32_t, uint32_t>& pictureTimes, double boundMs = 20);

// Cameras drawn from `count` seeds on from `firstSeed`, judged side by side.
struct DrawnVerdict {
    size_t cameras = 0;
    size_t beeps = 0;
    size_t lost = 0;
    size_t camerasOff = 0; // with a beep further than the bound from its picture
    double farthestMs = 0; // of all beeps heard
    std::string report;    // each camera that does not hold, with its seed
};
DrawnVerdict JudgeDrawnCameras(uint64_t firstSeed, uint64_t count, double boundMs = 20);

} // namespace Qiv::Test
