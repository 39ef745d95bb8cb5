#include "support/Sound.h"

#include "support/CChildProcess.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace Qiv::Test {

std::vector<int16_t> DecodeSound(const std::string& input)
{
    const std::string pcm =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    std::vector<int16_t> sound(pcm.size() / sizeof(int16_t));
    std::copy_n(pcm.data(), sound.size() * sizeof(int16_t), reinterpret_cast<char*>(sound.data()));
    return sound;
}

namespace {

// Where a sound begins within `burst`, which starts at its first audible sample. A lossy coder spreads a sharp onset
// over the few ms ahead of it at a fraction of its strength, and may ring past its peak as it comes, so the sound
// begins at its first sample of half its peak or more from which it keeps above a quarter of it for a few ms. In PCM
// that is within a quarter of a tone's period of its start.
size_t Rise(std::span<const int16_t> burst, int rate)
{
    constexpr size_t kHoldMs = 4;
    const size_t ms = static_cast<size_t>(rate) / 1000;
    int peak = 0;
    for (const int16_t sample : burst)
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    const auto atLeast = [&](size_t at, int parts) { return parts * std::abs(static_cast<int>(burst[at])) >= peak; };
    for (size_t at = 0; at < burst.size(); ++at) {
        bool stays = atLeast(at, 2);
        for (size_t window = at + 1; stays && window < std::min(burst.size(), at + kHoldMs * ms); window += ms) {
            stays = false;
            for (size_t i = window; !stays && i < std::min(burst.size(), window + ms); ++i)
                stays = atLeast(i, 4);
        }
        if (stays)
            return at;
    }
    return 0;
}

} // namespace

std::vector<double> SoundOnsets(const std::string& input)
{
    constexpr int kRate = 8000;
    constexpr int kAudible = 3000;
    constexpr size_t kSilence = kRate / 10;
    // A burst is judged by its first 100 ms, before which the next cannot begin.
    constexpr size_t kBurst = kSilence;
    const double firstSeconds =
        std::stod(RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-read_intervals", "%+#1",
                              "-show_entries", "packet=pts_time", "-of", "csv=p=0", input}));
    const auto first = static_cast<long long>(std::llround(firstSeconds * kRate));
    // The first stamp counts in samples of the rate that the laying out works at, so that goes first.
    const std::string layOut = "aresample=" + std::to_string(kRate) + ",aresample=" + std::to_string(kRate) +
                               ":async=1:min_hard_comp=0.001:first_pts=" + std::to_string(first);
    // Read as it comes: a stream whose times jump by hours is laid out with hours of silence.
    CChildProcess decoder({"ffmpeg", "-nostdin", "-v", "error", "-copyts", "-i", input, "-map", "0:a:0", "-ac", "1",
                           "-af", layOut, "-f", "s16le", "-"});
    decoder.CloseInput();
    std::vector<double> onsets;
    std::vector<int16_t> burst;
    size_t burstFrom = 0;
    const auto judgeBurst = [&] {
        onsets.push_back(firstSeconds * 1000 + static_cast<double>(burstFrom + Rise(burst, kRate)) * 1000 / kRate);
        burst.clear();
    };
    size_t quiet = kSilence;
    size_t sample = 0;
    for (std::string pcm; decoder.ReadSome(pcm, 4 * kPatience);) {
        size_t at = 0;
        for (; at + sizeof(int16_t) <= pcm.size(); at += sizeof(int16_t), ++sample) {
            int16_t value = 0;
            std::memcpy(&value, pcm.data() + at, sizeof value);
            if (!burst.empty()) {
                burst.push_back(value);
                if (burst.size() == kBurst)
                    judgeBurst();
            }
            if (std::abs(value) < kAudible) {
                ++quiet;
                continue;
            }
            if (quiet >= kSilence && burst.empty()) {
                burstFrom = sample;
                burst.push_back(value);
            }
            quiet = 0;
        }
        pcm.erase(0, at);
    }
    if (!burst.empty())
        judgeBurst();
    if (const int code = decoder.Wait(); code != 0)
        throw std::runtime_error("ffmpeg exited with " + std::to_string(code) + " decoding " + input);
    return onsets;
}

std::vector<double> PictureTimes(const std::string& input)
{
    const std::string text = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=best_effort_timestamp_time", "-of", "csv=p=0", input});
    std::vector<double> times;
    for (std::istringstream lines(text); lines.good();) {
        std::string line;
        std::getline(lines, line);
        if (!line.empty())
            times.push_back(std::stod(line) * 1000);
    }
    std::ranges::sort(times);
    return times;
}

int PeakHertz(std::span<const int16_t> sound, int sampleRate)
{
    constexpr double kAudibleAmplitude = 200;
    sound = sound.first(std::min<size_t>(sound.size(), sampleRate / 2));
    double strongest = kAudibleAmplitude / 2 * sound.size();
    int peak = 0;
    for (int hertz = 5; hertz <= 2000; hertz += 5) {
        const auto turn = std::polar(1.0, 2 * std::numbers::pi * hertz / sampleRate);
        std::complex<double> sum;
        for (const int16_t sample : sound)
            sum = sum * turn + static_cast<double>(sample);
        if (std::abs(sum) > strongest) {
            strongest = std::abs(sum);
            peak = hertz;
        }
    }
    return peak;
}

} // namespace Qiv::Test
