#include "live/CFlvAudio.h"

#include "live/Log.h"

namespace Qiv::Live {
namespace {

constexpr uint8_t kAac = 0xAF;
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kRawFrame = 1;
constexpr uint32_t kFrameMs = Media::kAacFrameSamples * 1000 / CAudioEnc::kSampleRate;

} // namespace

void CFlvAudio::Restart()
{
    // Opened only now: a connection that fetches a playlist or video alone never pays for an encoder.
    m_encoder.Open();
    unsigned room = 0;
    m_encoder.EncData(nullptr, 0, nullptr, room);
    m_frame.resize(room);
    m_timeMs = 0;
    m_headerSent = false;
}

void CFlvAudio::Put(const MediaRecord& record)
{
    if (record.data.empty())
        return;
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
