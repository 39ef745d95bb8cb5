#include "live/CFlvAudio.h"

#include "live/Log.h"

#include <algorithm>

namespace Qiv::Live {
namespace {

constexpr uint8_t kAac = 0xAF;
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kRawFrame = 1;
constexpr uint32_t kFrameMs = Media::kAacFrameSamples * 1000 / CAudioEnc::kSampleRate;
constexpr uint32_t kBytesPerMs = sizeof(int16_t) * CAudioEnc::kSampleRate / 1000;

// One frame's lag may be no more than uneven stamps.
constexpr uint64_t kLeastMissingFrames = 2;

} // namespace

void CFlvAudio::Restart()
{
    // Opened only now: a connection that fetches a playlist or video alone never pays for an encoder.
    m_encoder.Open();
    unsigned room = 0;
    m_encoder.EncData(nullptr, 0, nullptr, room);
    m_frame.resize(room);
    m_timeMs = 0;
    m_soundBytes = 0;
    m_headerSent = false;
}

void CFlvAudio::Put(const MediaRecord& record)
{
    if (record.data.empty())
        return;
    if (m_video)
        SkipMissingFrames(record.header.pts);
    m_soundBytes += record.data.size();

    for (ByteView pcm = record.data;; pcm = pcm.first(0)) {
        unsigned size = m_frame.size();
        if (!m_encoder.EncData(pcm.data(), pcm.size(), m_frame.data(), size))
            return;
        m_timeMs += kFrameMs;
        m_headerSent = m_headerSent || SendFirstAudioTag();
        if (m_headerSent)
            SendAudioTag(kRawFrame, {m_frame.data(), size});
    }
}

// A player follows the sound's time. If that left out an outage which the video's time includes, the picture would be
// late by as much from then on. The sound is never moved past the video, whatever its stamps say.
void CFlvAudio::SkipMissingFrames(uint64_t stamp)
{
    const VideoPosition video = m_video();
    const uint64_t olderThanVideo = video.stamp - std::min(stamp, video.stamp);
    const uint64_t due = video.timeMs - std::min(olderThanVideo, video.timeMs);
    const uint64_t missing = (due - std::min(m_soundBytes / kBytesPerMs, due)) / kFrameMs;
    if (missing < kLeastMissingFrames)
        return;
    m_timeMs += static_cast<uint32_t>(missing * kFrameMs);
    m_soundBytes += missing * kFrameMs * kBytesPerMs;
}

bool CFlvAudio::SendFirstAudioTag()
{
    Media::AacConfig config{};
    unsigned long size = config.size();
    const bool known = m_encoder.GetDecInfo(config.data(), size);
    if (known)
        SendAudioTag(kSequenceHeader, config);
    else
        LIVE_LOG("Get Audio Decode Info failed");
    LIVE_LOG("SendFirstAudioTag,bFirstSent:%d", known);
    return known;
}

void CFlvAudio::SendAudioTag(uint8_t packetType, ByteView data)
{
    BeginTag(m_timeMs).U8(kAac).U8(packetType).Append(data);
    SendTag();
}

} // namespace Qiv::Live
