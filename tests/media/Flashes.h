// Judging pictures and sound together: a white picture and a beep that are meant to come at the same time.
#pragma once

#include "base/MediaRecord.h"
#include "media/Judges.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace Qiv::Test {

// Where each picture that is mostly white follows one that is not, among pictures laid out by their times.
inline std::vector<double> Flashes(std::vector<std::pair<double, bool>> whiteAt)
{
    std::ranges::sort(whiteAt);
    std::vector<double> flashes;
    for (size_t i = 0; i < whiteAt.size(); ++i) {
        if (whiteAt[i].second && (i == 0 || !whiteAt[i - 1].second))
            flashes.push_back(whiteAt[i].first);
    }
    return flashes;
}

// Whether a decoded YUV picture is mostly white.
inline bool IsWhite(const MediaRecord& picture)
{
    const ByteView luma =
        picture.data.first(std::min<size_t>(picture.data.size(), picture.header.width * picture.header.height));
    return !luma.empty() && std::accumulate(luma.begin(), luma.end(), 0.0) / luma.size() > 128;
}

// Finds each sound that follows at least 100 ms of silence in records of 16-bit mono PCM, by their times.
class CBeepListener {
public:
    explicit CBeepListener(int sampleRate) : m_sampleRate(sampleRate), m_quiet(sampleRate) {}

    void Hear(const MediaRecord& sound)
    {
        constexpr int kAudible = 3000;
        for (size_t i = 0; i + 1 < sound.data.size(); i += sizeof(int16_t)) {
            int16_t sample = 0;
            std::memcpy(&sample, &sound.data[i], sizeof sample);
            if (std::abs(sample) < kAudible) {
                ++m_quiet;
                continue;
            }
            if (m_quiet >= m_sampleRate / 10)
                m_beeps.push_back(static_cast<double>(sound.header.pts) + i / 2 * 1000.0 / m_sampleRate);
            m_quiet = 0;
        }
    }

    const std::vector<double>& Beeps() const { return m_beeps; }

private:
    int m_sampleRate;
    int m_quiet;
    std::vector<double> m_beeps;
};

// The flashes as FFmpeg plays a file, in ms on its time line.
inline std::vector<double> FlashTimes(const std::string& path)
{
    std::vector<double> times;
    const std::string listing = Probe(path, "v", "frame=best_effort_timestamp_time");
    for (const std::string_view time : Split(listing, ' '))
        times.push_back(std::stod(std::string(time)) * 1000);
    const std::string grey = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-s", "1x1",
                                         "-pix_fmt", "gray", "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    EXPECT_EQ(grey.size(), times.size());
    // FFmpeg hands the pictures out in the order they are shown.
    std::vector<std::pair<double, bool>> whiteAt;
    for (size_t i = 0; i < std::min(grey.size(), times.size()); ++i)
        whiteAt.emplace_back(i, static_cast<uint8_t>(grey[i]) > 128);
    std::vector<double> flashes = Flashes(whiteAt);
    std::ranges::sort(times);
    for (double& flash : flashes)
        flash = times[static_cast<size_t>(flash)];
    return flashes;
}

// How long after each flash its beep is heard, each of the two lists in order.
inline std::vector<double> BeepsAfterFlashes(const std::vector<double>& flashes, const std::vector<double>& beeps)
{
    EXPECT_EQ(beeps.size(), flashes.size());
    std::vector<double> after;
    for (size_t i = 0; i < std::min(beeps.size(), flashes.size()); ++i)
        after.push_back(beeps[i] - flashes[i]);
    return after;
}

// The same as FFmpeg plays a file.
inline std::vector<double> BeepsAfterFlashes(const std::string& path)
{
    SCOPED_TRACE(path);
    return BeepsAfterFlashes(FlashTimes(path), SoundOnsets(path));
}

} // namespace Qiv::Test
