// Judging sound that has been through a lossy coder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Qiv::Test {

// The first audio track of a file or URL as FFmpeg decodes it: mono, at the track's own rate.
std::vector<int16_t> DecodeSound(const std::string& input);

// Where each sound that follows at least 100 ms of silence begins, in ms on the time line of the first audio track
// of a file: where it first reaches half its peak and keeps above a quarter of it, wherever a lossy coder spread its
// onset. FFmpeg decodes the track and lays it on that line: a gap is filled with silence and an overlap cut.
std::vector<double> SoundOnsets(const std::string& input);

// The times of the pictures in a file, in ms, in the order they are shown. An AVI's pictures have a decoding time only.
std::vector<double> PictureTimes(const std::string& input);

// The strongest frequency up to 2 kHz, in steps of 5 Hz; 0 for silence.
int PeakHertz(std::span<const int16_t> sound, int sampleRate);

} // namespace Qiv::Test
