#pragma once

#include "live/CAudioEnc.h"
#include "live/Flv.h"

namespace Qiv::Live {

// Encodes PCM records of any size to AAC, one tag a frame. The tags are timed by their count.
class CFlvAudio final : public CFlvTrack {
public:
    explicit CFlvAudio(Sink sink) : CFlvTrack(TagType::kAudio, std::move(sink)) {}

    void Restart() override;
    void Put(const MediaRecord& record) override;

private:
    bool SendFirstAudioTag();
    void SendAudioTag(uint8_t packetType, ByteView data);

    CAudioEnc m_encoder;
    Bytes m_frame;
    uint32_t m_timeMs = 0;
    bool m_headerSent = false;
};

} // namespace Qiv::Live
