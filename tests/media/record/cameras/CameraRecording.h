// Records a camera drawn at random through the recorder, and judges the file by FFmpeg's decode against true time.
#pragma once

#include "media/record/IRecord.h"
#include "support/SoundCamera.h"

#include <string>

namespace Qiv::Test {

enum class Feed {
    AsItComes,    // Each frame is put when it comes, on the process clock, which the test moves on.
    FromABacklog, // Every frame is in the rings, long after it came, before the recorder reads the first.
    Jostled,      // As it comes, with pauses drawn from the camera's seed between the puts, up to a few ms.
};

struct CameraFile {
    std::vector<double> shown; // Each picture's time in the file.
    std::vector<double> heard; // Each onset of sound in it.
};

// Records every frame of the camera to `path` and reads the file back. The recorder stops once all is put.
CameraFile RecordCamera(const SoundCamera& camera, const Clip& clip, QIVRECORDTYPE type, Feed feed,
                        const std::string& path);

struct CameraVerdict {
    bool passed = false;
    BeepVerdict beeps;
    double allowedMs = 0;    // From a beep to its picture.
    double longestShown = 0; // The longest a picture is shown.
    double allowedShown = 0;
    std::string Describe() const;
};

// Every beep heard from the first picture on lies within 20 ms of its picture in an AVI, and in an MP4 within 5 ms
// where the stamps are to the ms and 20 ms where they are coarser; none is lost; no picture is held longer than the
// camera's own gap, or than a seam, and an AVI's grid of 30 pictures a second.
CameraVerdict Judge(const SoundCamera& camera, const CameraFile& file, QIVRECORDTYPE type);

} // namespace Qiv::Test
