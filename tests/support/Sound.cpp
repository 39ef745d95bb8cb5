#include "support/Sound.h"

#include "support/CChildProcess.h"

#include <algorithm>
#include <complex>
#include <numbers>

namespace Qiv::Test {

std::vector<int16_t> DecodeSound(const std::string& input)
{
    const std::string pcm =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    std::vector<int16_t> sound(pcm.size() / sizeof(int16_t));
    std::copy_n(pcm.data(), sound.size() * sizeof(int16_t), reinterpret_cast<char*>(sound.data()));
    return sound;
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
