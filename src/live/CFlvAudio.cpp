#include "live/CFlvAudio.h"

#include "live/Log.h"

#include <limits>
#include <utility>

namespace Qiv::Live {
namespace {

constexpr uint8_t kAac = 0xAF;
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kRawFrame = 1;
constexpr uint64_t kBytesPerMs = sizeof(int16_t) * CAudioEnc::kSampleRate / 1000;
constexpr uint64_t kFrameBytes = Media::kAacFrameSamples * sizeof(int16_t);
constexpr int64_t kFrameMs = kFrameBytes / kBytesPerMs;

// A record that does not begin within this of where the last one ended follows a gap (an outage, a ring that
// overran) or a step back: it begins a frame of its own, so that no frame mixes sound from both sides.
constexpr uint64_t kLargestSeamMs = 30;
// Frames follow each other at exactly their length while the stamps agree within this, which evens out their jitter.
constexpr int64_t kLargestJitterMs = 15;
// Sound further than this from the latest picture is taken to come from another reading of the camera's clock,
// as when the camera restarted it and the picture has not come that far yet.
constexpr uint64_t kFurthestFromPictureMs = 10'000;

// How far apart two of the camera's stamps are, whatever they hold.
uint64_t Distance(uint64_t a, uint64_t b)
{
    return a > b ? a - b : b - a;
}

// `a - b`, for stamps no further apart than an FLV time reaches.
std::optional<int64_t> Apart(uint64_t a, uint64_t b)
{
    constexpr uint64_t kLongestTimeMs = std::numeric_limits<uint32_t>::max();
    if (Distance(a, b) > kLongestTimeMs)
        return std::nullopt;
    return a >= b ? static_cast<int64_t>(a - b) : -static_cast<int64_t>(b - a);
}

} // namespace

void CFlvAudio::CStretch::Begin(const std::optional<VideoPosition>& picture)
{
    ++m_number;
    m_began = picture;
    m_settled.reset();
}

bool CFlvAudio::CStretch::Settle(const std::optional<VideoPosition>& picture)
{
    if (m_settled || !picture || picture == m_began)
        return false;
    m_settled = picture->clockStarts;
    return true;
}

uint64_t CFlvAudio::CStretch::ClockStarts() const
{
    return m_settled.value_or(m_began ? m_began->clockStarts : 0);
}

void CFlvAudio::Restart()
{
    // The encoder opens with the first sound: a connection that fetches a playlist, or a camera without sound, never
    // pays for one (about 1 MiB).
    m_encoder.Close();
    m_encoderState = EncoderState::kClosed;
    m_runs.clear();
    m_stretch = {};
    m_bytesIn = 0;
    m_framesOut = 0;
    m_endStamp.reset();
    m_lastStamp.reset();
    m_firstStamp.reset();
    m_lastTime.reset();
}

void CFlvAudio::Put(const MediaRecord& record)
{
    if (record.data.empty() || !OpenEncoder())
        return;
    uint64_t stamp = record.header.pts;
    // A camera may stamp its sound more coarsely than it cuts it: a record stamped as the one before, or later but
    // before that one ends, follows it.
    if (m_endStamp && stamp >= *m_lastStamp && stamp < *m_endStamp)
        stamp = *m_endStamp;
    m_lastStamp = record.header.pts;
    const bool seam = m_endStamp && Distance(stamp, *m_endStamp) > kLargestSeamMs;
    if (seam)
        PadToFrame();
    const std::optional<VideoPosition> picture = Picture();
    if (seam || m_runs.empty())
        m_stretch.Begin(picture);
    m_runs.push_back({m_bytesIn, stamp, m_stretch.Number(), m_stretch.ClockStarts()});
    Settle(picture);
    m_endStamp = stamp + record.data.size() / kBytesPerMs;
    Encode(record.data);
}

bool CFlvAudio::OpenEncoder()
{
    if (m_encoderState != EncoderState::kClosed)
        return m_encoderState == EncoderState::kOpen;
    if (!m_encoder.Open()) {
        LIVE_LOG("The AAC encoder did not open: the stream goes on without sound");
        m_encoderState = EncoderState::kFailed;
        return false;
    }
    m_encoderState = EncoderState::kOpen;
    unsigned room = 0;
    m_encoder.EncData(nullptr, 0, nullptr, room);
    m_frame.resize(room);
    return true;
}

std::optional<VideoPosition> CFlvAudio::Picture() const
{
    return m_video ? m_video() : std::nullopt;
}

void CFlvAudio::Settle(const std::optional<VideoPosition>& picture)
{
    if (!m_stretch.Settle(picture))
        return;
    for (Run& run : m_runs) {
        if (run.stretch == m_stretch.Number())
            run.clockStarts = m_stretch.ClockStarts();
    }
}

void CFlvAudio::Encode(ByteView pcm)
{
    m_bytesIn += pcm.size();
    for (;; pcm = pcm.first(0)) {
        unsigned size = m_frame.size();
        if (!m_encoder.EncData(pcm.data(), pcm.size(), m_frame.data(), size))
            return;
        SendFrame({m_frame.data(), size});
    }
}

uint64_t CFlvAudio::ReceivedEnd() const
{
    if (!m_lastTime)
        return 0;
    // A seam fills the last frame up with silence, so the sound ends with a whole frame.
    const uint64_t unsent = m_bytesIn - std::min(m_bytesIn, m_framesOut * kFrameBytes);
    return static_cast<uint64_t>(*m_lastTime + kFrameMs) + (unsent + kFrameBytes - 1) / kFrameBytes * kFrameMs;
}

// Silence up to the next frame's start. It is heard after the sound before the seam, where nothing was missed.
void CFlvAudio::PadToFrame()
{
    static const Bytes kSilence(kFrameBytes, 0);
    if (const uint64_t rest = m_bytesIn % kFrameBytes)
        Encode(ByteView(kSilence).first(kFrameBytes - rest));
}

void CFlvAudio::SendFrame(ByteView frame)
{
    const uint64_t firstByte = m_framesOut++ * kFrameBytes;
    while (m_runs.size() > 1 && m_runs[1].firstByte <= firstByte)
        m_runs.pop_front();
    if (m_runs.empty())
        return;
    const uint64_t stamp = m_runs.front().stamp + (firstByte - m_runs.front().firstByte) / kBytesPerMs;

    const std::optional<VideoPosition> picture = Picture();
    Settle(picture);
    const std::optional<int64_t> due = TimeOf(stamp, m_runs.front().clockStarts, picture);
    int64_t time = 0;
    if (m_lastTime) {
        const int64_t next = *m_lastTime + kFrameMs;
        time = due && std::abs(*due - next) > kLargestJitterMs && *due > *m_lastTime ? *due : next;
    } else if (due) {
        time = *due;
    } else if (picture) {
        time = static_cast<int64_t>(picture->timeMs);
    }
    // Sound from before the first picture has nothing to go with.
    if (time < 0)
        return;

    if (!m_lastTime && !SendFirstAudioTag(static_cast<uint32_t>(time)))
        return;
    m_lastTime = time;
    SendAudioTag(static_cast<uint32_t>(time), kRawFrame, frame);
}

// The time of a moment of the camera's clock on the stream, if it can be told.
std::optional<int64_t> CFlvAudio::TimeOf(uint64_t stamp, uint64_t clockStarts,
                                         const std::optional<VideoPosition>& picture)
{
    if (picture) {
        if (picture->clockStarts != clockStarts || Distance(stamp, picture->stamp) > kFurthestFromPictureMs)
            return std::nullopt;
        return static_cast<int64_t>(picture->timeMs) + *Apart(stamp, picture->stamp);
    }
    if (!m_firstStamp)
        m_firstStamp = stamp;
    const std::optional<int64_t> sinceFirst = Apart(stamp, *m_firstStamp);
    return sinceFirst && *sinceFirst >= 0 ? sinceFirst : std::nullopt;
}

bool CFlvAudio::SendFirstAudioTag(uint32_t timeMs)
{
    Media::AacConfig config{};
    unsigned long size = config.size();
    const bool known = m_encoder.GetDecInfo(config.data(), size);
    if (known)
        SendAudioTag(timeMs, kSequenceHeader, config);
    else
        LIVE_LOG("Get Audio Decode Info failed");
    LIVE_LOG("SendFirstAudioTag,bFirstSent:%d", known);
    return known;
}

void CFlvAudio::SendAudioTag(uint32_t timeMs, uint8_t packetType, ByteView data)
{
    BeginTag(timeMs).U8(kAac).U8(packetType).Append(data);
    SendTag();
}

} // namespace Qiv::Live
