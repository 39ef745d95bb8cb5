#include "CameraFeed.h"

#include "Player.h"
#include "Records.h"
#include "support/Clip.h"

namespace Qiv::Test {
namespace {

using Steady = std::chrono::steady_clock;

Bytes Slice(uint32_t number, size_t size, bool key)
{
    Bytes slice(size, 0x80 | (number & 0x3F));
    slice[0] = key ? kIdr[0] : kInter[0];
    slice[1] = static_cast<uint8_t>(0x80 | (number >> 14));
    slice[2] = static_cast<uint8_t>(0x80 | (number >> 7));
    slice[3] = static_cast<uint8_t>(0x80 | number);
    return slice;
}

void Put(CLiveCenter* center, const Bytes& record)
{
    qiv_put_LIVE_media(center, reinterpret_cast<const QIVDEC_DATA*>(record.data()), static_cast<int>(record.size()));
}

} // namespace

CCameraFeed::CCameraFeed(CLiveCenter* center, Sound sound)
    : m_center(center), m_sound(sound), m_putAt(std::make_unique<std::atomic<int64_t>[]>(kPictures)),
      m_thread([this](const std::stop_token& stop) { Run(stop); })
{}

void CCameraFeed::Stop()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<uint32_t> CCameraFeed::NumberOf(const Tag& tag)
{
    if (tag.type != Tag::kVideo || tag.IsSequenceHeader())
        return std::nullopt;
    const Bytes slice = tag.Units().back();
    return (slice.at(1) & 0x7F) << 14 | (slice.at(2) & 0x7F) << 7 | (slice.at(3) & 0x7F);
}

std::optional<Steady::time_point> CCameraFeed::PutAt(uint32_t number) const
{
    const int64_t at = number < kPictures ? m_putAt[number].load() : 0;
    return at ? std::optional(Steady::time_point(Steady::duration(at))) : std::nullopt;
}

void CCameraFeed::Run(const std::stop_token& stop)
{
    constexpr auto kPeriod = std::chrono::microseconds(1'000'000 / kFps);
    constexpr size_t kInterBytes = (kBitsPerSecond / 8 - kKeyFrameBytes) / (kFps - 1);
    const Bytes tone = m_sound == Sound::kMuted ? Bytes(8000 * 2, 0) : MakeTone(8000);
    const Steady::time_point start = Steady::now();
    for (uint32_t number = 0; number < kPictures && !stop.stop_requested(); ++number) {
        std::this_thread::sleep_until(start + number * kPeriod);
        const uint64_t stamp = 1000 + number * 40;
        const bool key = number % kFps == 0;
        const Bytes slice = Slice(number, key ? kKeyFrameBytes : kInterBytes, key);
        const Bytes record = (key ? KeyFrame(stamp, slice) : Video{{slice}, stamp}).Record();
        m_putAt[number] = Steady::now().time_since_epoch().count();
        Put(m_center, record);
        if (m_sound != Sound::kNone)
            Put(m_center, AudioRecord(ByteView(tone).subspan(number % kFps * 640, 640), stamp));
    }
}

} // namespace Qiv::Test
