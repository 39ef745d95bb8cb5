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

// What one player's tracks send of a camera's records, fed in the order in which they reach the server and wired as
// the live server wires them: each record noted as it comes, the sound asking where the pictures are, the picture
// where the sound has come to, and the sound starting with the first picture sent. The video track takes each
// picture as it comes; the audio track takes each block up to `audioLateMs` later (drawn from `seed`), in order, as a
// thread that falls behind does.
struct LiveTracksSent {
    Bytes soundFlv;                            // the audio tags, as an FLV file
    std::vector<uint32_t> soundTimes;          // of each audio frame
    std::map<uint32_t, uint32_t> pictureTimes; // by number
};
LiveTracksSent SendThroughLiveTracks(const CameraStream& stream, double audioLateMs = 0, uint64_t seed = 1);

// Has FFmpeg decode the AAC that the player is sent. Each beep should be heard within `boundMs` of the time that the
// stream gives the picture taken as it was heard.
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
