// A camera's stream at its own pace, for the tests that judge players by the clock on the wall.
#pragma once

#include "base/Bytes.h"
#include "qiv/live.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace Qiv::Test {

struct Tag;

// What a camera's microphone gives: none, a tone, or the zeros of one that is muted.
enum class Sound { kNone, kTone, kMuted };

// 25 pictures a second at 4 Mbit/s, a key frame of 150 KB each second, and 8 kHz sound if the camera has it. Each
// picture's slice carries its number, so that a player's tag can be traced to it and to the moment it was put.
class CCameraFeed {
public:
    static constexpr int kFps = 25;
    static constexpr size_t kKeyFrameBytes = 150'000;
    static constexpr size_t kBitsPerSecond = 4'000'000;
    static constexpr size_t kPictures = 60 * 60 * kFps; // an hour of them, at most

    CCameraFeed(CLiveCenter* center, Sound sound);
    ~CCameraFeed() { Stop(); }
    CCameraFeed(const CCameraFeed&) = delete;
    CCameraFeed& operator=(const CCameraFeed&) = delete;

    void Stop();

    // The picture's number, if the tag is a picture of this camera.
    static std::optional<uint32_t> NumberOf(const Tag& tag);
    // When that picture was put, once it was.
    std::optional<std::chrono::steady_clock::time_point> PutAt(uint32_t number) const;

private:
    void Run(const std::stop_token& stop);

    CLiveCenter* m_center;
    Sound m_sound;
    std::unique_ptr<std::atomic<int64_t>[]> m_putAt; // since the steady clock's epoch, in ns; 0 while not yet put
    std::jthread m_thread;
};

} // namespace Qiv::Test
