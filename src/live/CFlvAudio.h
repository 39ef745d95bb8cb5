#pragma once

#include "live/CAudioEnc.h"
#include "live/Flv.h"

#include <deque>
#include <optional>

namespace Qiv::Live {

// Encodes PCM records of any size to AAC, one tag a frame. The camera stamps picture and sound from one clock, so each
// frame is placed on the picture's time line by the stamp of its first sample. Without a picture, the sound's time
// starts at 0 with its first frame.
class CFlvAudio final : public CFlvTrack {
public:
    // Where the picture is, or nothing before its first tag.
    using VideoSource = std::function<std::optional<VideoPosition>()>;

    explicit CFlvAudio(Sink sink, VideoSource video = {})
        : CFlvTrack(TagType::kAudio, std::move(sink)), m_video(std::move(video))
    {}

    void Restart() override;
    void Put(const MediaRecord& record) override;

    // Where on the time line the sound that has been put ends, in whole frames, once it is sent; 0 before any.
    uint64_t ReceivedEnd() const;

private:
    // A record's place in the encoder's input, the camera's stamp for its first sample, and the stretch of sound
    // without a seam that it belongs to, with the reading of the camera's clock that the stamp is of.
    struct Run {
        uint64_t firstByte = 0;
        uint64_t stamp = 0;
        uint64_t stretch = 0;
        uint64_t clockStarts = 0;
    };

    void BeginStretch();
    void SettleStretch();
    void Encode(ByteView pcm);
    void PadToFrame();
    void SendFrame(ByteView frame);
    std::optional<int64_t> TimeOf(uint64_t stamp, uint64_t clockStarts);
    bool SendFirstAudioTag(uint32_t timeMs);
    void SendAudioTag(uint32_t timeMs, uint8_t packetType, ByteView data);

    VideoSource m_video;
    CAudioEnc m_encoder;
    bool m_encoderOpened = false; // since the last restart; a failed opening is not tried again before the next
    Bytes m_frame;
    std::deque<Run> m_runs;
    uint64_t m_bytesIn = 0;               // given to the encoder, silence put in included
    uint64_t m_framesOut = 0;             // taken from it
    std::optional<uint64_t> m_endStamp;   // where the latest record ends, by its stamp
    std::optional<uint64_t> m_firstStamp; // the time line's start, without a picture
    std::optional<int64_t> m_lastTime;    // of the latest frame sent
    // The latest stretch of sound, and where the picture was when it began. Until a picture comes after that, the
    // stretch may be of the clock's reading that the next picture brings.
    uint64_t m_stretch = 0;
    std::optional<VideoPosition> m_stretchBegan;
    bool m_stretchSettled = false;
    uint64_t m_stretchClock = 0; // the reading that its stamps are taken to be of
};

} // namespace Qiv::Live
