#pragma once

#include "live/CAudioEnc.h"
#include "live/Flv.h"

namespace Qiv::Live {

// Encodes PCM records of any size to AAC, one tag a frame. The tags are timed by their count, in which frames
// that the video shows to be missing are included.
class CFlvAudio final : public CFlvTrack {
public:
    using VideoSource = std::function<VideoPosition()>;

    explicit CFlvAudio(Sink sink, VideoSource video = {})
        : CFlvTrack(TagType::kAudio, std::move(sink)), m_video(std::move(video))
    {}

    void Restart() override;
    void Put(const MediaRecord& record) override;

private:
    void SkipMissingFrames(uint64_t stamp);
    bool SendFirstAudioTag();
    void SendAudioTag(uint8_t packetType, ByteView data);

    VideoSource m_video;
    CAudioEnc m_encoder;
    Bytes m_frame;
    uint32_t m_timeMs = 0;
    uint64_t m_soundBytes = 0; // taken or skipped
    bool m_headerSent = false;
};

} // namespace Qiv::Live
