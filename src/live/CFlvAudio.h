#pragma once

#include "live/CAudioEnc.h"
#include "live/CSoundClock.h"
#include "live/Flv.h"

#include <deque>
#include <optional>

namespace Qiv::Live {

// Encodes PCM records of any size to AAC, one tag a frame. The camera stamps picture and sound from one clock, and
// each stamp bounds when its block was heard (CSoundClock), so each frame is placed on the picture's time line where
// its first sample was heard. What bounds a block beside the pictures is the latest picture that came in before it,
// as noted when it came (Arrival): when this track's thread reads the block moves none of its frames. The sound is kept
// within its bounds sample by sample: silence goes in where it falls behind them and sound is left out where it runs
// ahead, a little at a time while it is heard, at once in silence. Without a picture, the sound's time starts at 0 with
// its first frame. Sound that cannot be encoded is dropped as it comes.
class CFlvAudio final : public CFlvTrack {
public:
    // Where the pictures sent are, of each reading of the camera's clock, which places a stamp of that reading on the
    // time line. Asked once for each frame placed, and the frame is placed by that one answer.
    using VideoSource = std::function<CVideoPositions()>;

    explicit CFlvAudio(Sink sink, VideoSource video = {})
        : CFlvTrack(TagType::kAudio, std::move(sink)), m_video(std::move(video))
    {}

    void Restart() override;
    using CFlvTrack::Put;
    void Put(const MediaRecord& record, const Arrival& arrival) override;

    // Where on the time line the sound that has been put ends, in whole frames, once it is sent; 0 before any.
    uint64_t ReceivedEnd() const;

private:
    // The sound since the last seam, which one reading of the camera's clock stamps. Which reading that is may not be
    // known when it begins. The rule: a stretch is of the reading of the first picture that came in after it began,
    // and until that comes, of the reading of the picture that came before it began. So sound that began while
    // pictures went on keeps their reading when the camera's clock starts over, and sound that came back before its
    // picture takes the reading that picture brings.
    class CStretch {
    public:
        // `latest` is the latest picture that came in before the stretch's first block.
        void Begin(const PictureArrival& latest);
        // Takes the reading of the latest picture before a block of the stretch, if it is the first picture after the
        // beginning. True when that settled the stretch.
        bool Settle(const PictureArrival& latest);

        uint64_t Number() const { return m_number; }
        // Whether a picture came after it began, which tells its clock.
        bool Settled() const { return m_settled.has_value(); }
        // 0 while no picture came.
        uint64_t Clock() const { return m_settled.value_or(m_began.clock); }

    private:
        uint64_t m_number = 0;
        PictureArrival m_began;
        std::optional<uint64_t> m_settled; // the reading, once a picture came after
    };

    // A record's place in the encoder's input, the camera's stamp for its first sample, and the stretch it belongs
    // to, with the reading of the camera's clock that the stamp is of.
    struct Run {
        uint64_t firstByte = 0;
        uint64_t stamp = 0;
        uint64_t stretch = 0;
        uint64_t clock = 0;
    };

    enum class EncoderState { kClosed, kOpen, kFailed };

    bool OpenEncoder();
    CVideoPositions Pictures() const;
    CSoundClock::Block BlockOf(uint64_t stamp, size_t bytes, const Arrival& arrival) const;
    bool CameBackOnANewClock(const MediaRecord& record, const Arrival& arrival) const;
    void BeginStretch(uint64_t stamp, ByteView pcm, const Arrival& arrival);
    void ReleaseOnceKnown(size_t recordBytes);
    void Release();
    size_t BeforeTheFirstPicture(double sinceMs, size_t bytes);
    size_t OverTheSoundSent(size_t bytes);
    // Where the sound given to the encoder ends on the time line, and with `heldBytes` more. Before the encoder gave
    // its first frame, 0 but where `beforeTheFirstFrame` asks where that sound will go.
    uint64_t SentEnd() const;
    uint64_t EndWith(size_t heldBytes, bool beforeTheFirstFrame = false) const;
    void FollowOn(double began, ByteView pcm);
    void PushRun();
    uint64_t StampAt(double sinceFirstMs) const;
    void Settle(const Arrival& arrival);
    void Encode(ByteView pcm);
    void PadToFrame();
    void SendFrame(ByteView frame);
    std::optional<int64_t> TimeOf(uint64_t stamp, uint64_t clock, const CVideoPositions& pictures);
    static int64_t FrameTime(const Run& run, uint64_t firstByte, std::optional<int64_t> due, int64_t last,
                             uint64_t lastStretch);
    bool SendFirstAudioTag(uint32_t timeMs);
    void SendAudioTag(uint32_t timeMs, uint8_t packetType, ByteView data);

    VideoSource m_video;
    CAudioEnc m_encoder;
    EncoderState m_encoderState = EncoderState::kClosed; // since the last restart: a failed opening is not tried again
    Bytes m_frame;
    std::deque<Run> m_runs;
    CStretch m_stretch;
    CSoundClock m_clock;
    bool m_holding = false; // the stretch's first sound, until its place is known
    Bytes m_held;
    double m_heldFromMs = 0;                  // where in the stretch it begins
    double m_heldAfterShiftMs = 0;            // where the sound before it went
    double m_stretchMs = 0;                   // the camera's sound in the stretch so far
    double m_shiftMs = 0;                     // where the stretch's first sample goes, in ms after its first stamp
    uint64_t m_bytesIn = 0;                   // given to the encoder, silence put in included
    uint64_t m_framesOut = 0;                 // taken from it
    std::optional<uint64_t> m_firstStamp;     // the time line's start, without a picture
    std::optional<int64_t> m_lastSoundCameUs; // when the block before came
    std::optional<int64_t> m_lastTime;        // of the latest frame sent
    uint64_t m_lastStretch = 0;               // that it began in
};

} // namespace Qiv::Live
