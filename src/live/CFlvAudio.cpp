#include "live/CFlvAudio.h"

#include "live/Log.h"

#include <algorithm>
#include <cmath>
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

// A record whose sound lies further than this from where the sound before it ends, and whose bounds leave those
// before (an outage, a ring that overran, a clock that started over), begins a frame of its own, so that no frame
// mixes sound from both sides.
constexpr double kLargestSeamMs = 30;
// Cameras stamp their sound to a second at the coarsest.
constexpr double kCoarsestStepMs = 1000;
// Frames follow each other at exactly their length while the stamps agree within this.
constexpr int64_t kLargestJitterMs = 15;
// While sound is heard, it is moved against its stamps by at most this a block, which cannot be heard; in silence,
// at once.
constexpr double kAudibleStepMs = 1;
// Nearer than this, it is left where it is: the stamps bound it no closer.
constexpr double kLeastMoveMs = 1;
// A stretch's first sound waits until its bounds are known, or until there is this much of it.
constexpr double kLongestWaitMs = 2000;
// A record this long goes at once: sound in such pieces already comes a good while after it was heard.
constexpr size_t kLongRecordBytes = 2 * kFrameBytes;
constexpr int kQuietAmplitude = 256;
constexpr size_t kQuietSpanMs = 10;
constexpr double kSamplesPerMs = CAudioEnc::kSampleRate / 1000.0;

// A stamp `ms` after `stamp`. Stamps that fit in 32 bits wrap there.
uint64_t Wrapped(uint64_t stamp, uint64_t ms)
{
    constexpr uint64_t kLongest32 = std::numeric_limits<uint32_t>::max();
    return stamp <= kLongest32 ? (stamp + ms) & kLongest32 : stamp + ms;
}

// Where the pictures put a moment of a reading of the camera's clock, if they can.
std::optional<int64_t> DueOf(uint64_t stamp, uint64_t clock, const CVideoPositions& pictures)
{
    const VideoPosition* picture = pictures.Of(clock);
    if (!picture)
        return std::nullopt;
    // Every picture of one reading of the clock puts its stamps at the same place, whichever was sent last.
    const std::optional<int64_t> apart = StampsApart(stamp, picture->stamp);
    if (!apart)
        return std::nullopt;
    return static_cast<int64_t>(picture->timeMs) + *apart;
}

bool IsQuiet(ByteView pcm)
{
    for (size_t i = 0; i + 1 < pcm.size(); i += sizeof(int16_t)) {
        const auto sample = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8);
        if (std::abs(sample) > kQuietAmplitude)
            return false;
    }
    return true;
}

} // namespace

void CFlvAudio::CStretch::Begin(const PictureArrival& latest)
{
    ++m_number;
    m_began = latest;
    m_settled.reset();
}

bool CFlvAudio::CStretch::Settle(const PictureArrival& latest)
{
    if (m_settled || latest.number == 0 || latest.number == m_began.number)
        return false;
    m_settled = latest.clock;
    return true;
}

void CFlvAudio::Restart()
{
    // The encoder opens with the first sound: a connection that fetches a playlist, or a camera without sound, never
    // pays for one (about 1 MiB).
    m_encoder.Close();
    m_encoderState = EncoderState::kClosed;
    m_runs.clear();
    m_stretch = {};
    m_clock = {};
    m_holding = false;
    m_held.clear();
    m_heldFromMs = 0;
    m_stretchMs = 0;
    m_shiftMs = 0;
    m_bytesIn = 0;
    m_framesOut = 0;
    m_firstStamp.reset();
    m_lastSoundCameUs.reset();
    m_lastTime.reset();
    m_lastStretch = 0;
}

void CFlvAudio::Put(const MediaRecord& record, const Arrival& arrival)
{
    if (record.data.empty() || !OpenEncoder())
        return;
    const uint64_t stamp = record.header.pts;
    const bool away = CameBackOnANewClock(record, arrival);
    m_lastSoundCameUs = arrival.cameUs;
    if ((m_holding || !m_runs.empty()) && !away) {
        const bool coarseBefore = m_clock.CoarseByStamps();
        const std::optional<double> began = m_clock.Add(BlockOf(stamp, record.data.size(), arrival));
        // While the stream's first sound waits for its stamps to be known, stamps that jump by less than the
        // coarsest step may be stepping, not leaving a gap: nothing is sent yet, and the sound goes where what
        // follows puts it.
        const bool unknownStep = m_holding && m_bytesIn == 0 && m_heldFromMs == 0 && !m_clock.Known() && began &&
                                 std::abs(*began - m_shiftMs) < kCoarsestStepMs;
        if (began && (unknownStep || !(m_clock.Broke() && std::abs(*began - m_shiftMs) > kLargestSeamMs))) {
            Settle(arrival);
            if (m_holding) {
                m_held.insert(m_held.end(), record.data.begin(), record.data.end());
                m_stretchMs += static_cast<double>(record.data.size()) / kBytesPerMs;
                m_shiftMs = *began;
                ReleaseOnceKnown(record.data.size());
            } else if (!coarseBefore && m_clock.CoarseByStamps() && !m_clock.Known() && m_stretchMs < kLongestWaitMs &&
                       record.data.size() < kLongRecordBytes) {
                // The stamps showed themselves coarse only now: what follows waits until its place is known.
                m_heldFromMs = m_stretchMs;
                m_heldAfterShiftMs = m_shiftMs;
                m_holding = true;
                m_held.assign(record.data.begin(), record.data.end());
                m_stretchMs += static_cast<double>(record.data.size()) / kBytesPerMs;
                m_shiftMs = *began;
                ReleaseOnceKnown(record.data.size());
            } else if (const size_t early = BeforeTheFirstPicture(m_stretchMs, record.data.size())) {
                m_stretchMs += static_cast<double>(early) / kBytesPerMs;
                if (early < record.data.size())
                    FollowOn(*began, record.data.subspan(early));
            } else {
                FollowOn(*began, record.data);
            }
            return;
        }
    }
    if (m_holding || !m_runs.empty()) {
        Release();
        PadToFrame();
    }
    BeginStretch(stamp, record.data, arrival);
}

// The camera's clock starts over when it comes back from being away, and the stamps of its new sound may seem to
// follow on from the old (coarse stamps that the new clock reads the same, or a step on). A block that came after a
// picture of a reading newer than its stretch's, and later after the block before than its own sound allows, is of
// that new reading: sound of the old one that goes on comes as its sound goes, however the pictures start over.
bool CFlvAudio::CameBackOnANewClock(const MediaRecord& record, const Arrival& arrival) const
{
    if (!m_lastSoundCameUs || m_stretch.Clock() == 0 || arrival.picture.number == 0 ||
        arrival.picture.clock == m_stretch.Clock())
        return false;
    const double sinceLastMs = static_cast<double>(arrival.cameUs - *m_lastSoundCameUs) / 1000;
    return sinceLastMs - static_cast<double>(record.data.size()) / kBytesPerMs > kLargestSeamMs;
}

// With coarse stamps, a stretch's first sound waits until its bounds tell where it goes, and is then sent at once.
void CFlvAudio::BeginStretch(uint64_t stamp, ByteView pcm, const Arrival& arrival)
{
    m_stretch.Begin(arrival.picture);
    m_clock.Begin(stamp);
    m_stretchMs = 0;
    m_shiftMs = m_clock.Add(BlockOf(stamp, pcm.size(), arrival)).value_or(0);
    m_holding = true;
    m_heldFromMs = 0;
    m_held.assign(pcm.begin(), pcm.end());
    m_stretchMs = static_cast<double>(pcm.size()) / kBytesPerMs;
    ReleaseOnceKnown(pcm.size());
}

// The stream's first sound waits until its stamps are known. After a seam, sound that goes with pictures waits until
// a picture tells which reading of the camera's clock stamps it, for the stamps alone may put it over the sound sent,
// or after it, by a reading that is not theirs; and where they are coarse, until they are known too.
void CFlvAudio::ReleaseOnceKnown(size_t recordBytes)
{
    const bool told = m_stretch.Settled() || !Pictures().Latest();
    const bool known = m_bytesIn == 0 ? m_clock.Known() : told && (m_clock.Known() || !m_clock.CoarseByStamps());
    if (known || m_stretchMs >= kLongestWaitMs || recordBytes >= kLongRecordBytes)
        Release();
}

void CFlvAudio::Release()
{
    if (!std::exchange(m_holding, false))
        return;
    if (m_heldFromMs > 0) {
        const double began = m_shiftMs;
        m_shiftMs = m_heldAfterShiftMs;
        m_stretchMs = m_heldFromMs;
        const Bytes held = std::exchange(m_held, {});
        FollowOn(began, held);
        return;
    }
    size_t early = BeforeTheFirstPicture(0, m_held.size());
    if (early == 0)
        early = OverTheSoundSent(m_held.size());
    const ByteView pcm = ByteView(m_held).subspan(early);
    m_runs.push_back({m_bytesIn, StampAt(m_shiftMs + static_cast<double>(early) / kBytesPerMs), m_stretch.Number(),
                      m_stretch.Clock()});
    Encode(pcm);
    m_held.clear();
}

// The stream begins with its first picture: of `bytes` of sound from `sinceMs` in the stretch, how many come before
// it, to the sample.
size_t CFlvAudio::BeforeTheFirstPicture(double sinceMs, size_t bytes)
{
    const CVideoPositions pictures = Pictures();
    if (!pictures.Latest() || m_lastTime || m_bytesIn > 0)
        return 0;
    const std::optional<int64_t> due = TimeOf(StampAt(m_shiftMs + sinceMs), m_stretch.Clock(), pictures);
    if (!due || *due >= 0)
        return 0;
    return std::min<size_t>(static_cast<size_t>(-*due) * kBytesPerMs, bytes);
}

// A new clock's sound whose stamps put it further back than the start of the last frame sent, over sound already
// sent: of `bytes` from the stretch's start, how many lie before that frame, to the sample. They are left out, so that
// the rest goes where its stamps put it rather than all of it late. Only once a picture told the stretch's clock: the
// pictures before may be of another.
size_t CFlvAudio::OverTheSoundSent(size_t bytes)
{
    const CVideoPositions pictures = Pictures();
    if (m_bytesIn == 0 || !pictures.Latest() || !m_stretch.Settled())
        return 0;
    const std::optional<int64_t> due = TimeOf(StampAt(m_shiftMs), m_stretch.Clock(), pictures);
    const auto lastFrame = static_cast<int64_t>(SentEnd()) - kFrameMs;
    if (!due || *due >= lastFrame)
        return 0;
    return std::min<size_t>(static_cast<size_t>(lastFrame - *due) * kBytesPerMs,
                            bytes / sizeof(int16_t) * sizeof(int16_t));
}

// Moves the stretch's sound towards where its bounds put it, by silence put in or sound left out before the record.
void CFlvAudio::FollowOn(double began, ByteView pcm)
{
    // A sample that the record before began is finished first.
    const size_t head = std::min<size_t>(m_bytesIn % sizeof(int16_t), pcm.size());
    const double wanted = std::abs(began - m_shiftMs) > kLeastMoveMs ? began - m_shiftMs : 0;
    // What is heard where the sound moves.
    const size_t around = static_cast<size_t>(std::max(-wanted, 0.0) * kBytesPerMs) + kQuietSpanMs * kBytesPerMs;
    const bool quiet = IsQuiet(pcm.subspan(head).first(std::min(pcm.size() - head, around)));
    const double step = quiet ? wanted : std::clamp(wanted, -kAudibleStepMs, kAudibleStepMs);
    const auto samples = static_cast<int64_t>(std::llround(step * kSamplesPerMs));
    Encode(pcm.first(head));
    const double stretchMs = m_stretchMs + static_cast<double>(pcm.size()) / kBytesPerMs;
    pcm = pcm.subspan(head);
    if (samples > 0) {
        static const Bytes kSilence(kFrameBytes, 0);
        for (uint64_t left = samples * sizeof(int16_t); left > 0;) {
            const uint64_t part = std::min<uint64_t>(left, kSilence.size());
            Encode(ByteView(kSilence).first(part));
            left -= part;
        }
        m_shiftMs += static_cast<double>(samples) / kSamplesPerMs;
    }
    PushRun();
    if (samples < 0) {
        const size_t left =
            std::min<size_t>(-samples * sizeof(int16_t), pcm.size() / sizeof(int16_t) * sizeof(int16_t));
        pcm = pcm.subspan(left);
        m_shiftMs -= static_cast<double>(left) / kBytesPerMs;
    }
    Encode(pcm);
    m_stretchMs = stretchMs;
}

// The next bytes to the encoder begin a run where the stretch's sound has come to.
void CFlvAudio::PushRun()
{
    m_runs.push_back({m_bytesIn, StampAt(m_shiftMs + m_stretchMs), m_stretch.Number(), m_stretch.Clock()});
}

uint64_t CFlvAudio::StampAt(double sinceFirstMs) const
{
    const uint64_t first = m_clock.FirstStamp();
    const auto apart = static_cast<int64_t>(std::floor(sinceFirstMs));
    if (apart < 0)
        return Wrapped(first - std::min(first, static_cast<uint64_t>(-apart)), 0);
    return Wrapped(first, static_cast<uint64_t>(apart));
}

CSoundClock::Block CFlvAudio::BlockOf(uint64_t stamp, size_t bytes, const Arrival& arrival) const
{
    CSoundClock::Block block{stamp, m_stretchMs, static_cast<double>(bytes) / kBytesPerMs};
    // Only a picture of the clock that stamps the stretch tells when its sound came.
    if (const PictureArrival& picture = arrival.picture; picture.number != 0 && picture.clock == m_stretch.Clock()) {
        block.pictureStamp = picture.stamp;
        block.pictureStepMs = picture.stepMs;
        block.cameAfterPictureMs = static_cast<double>(arrival.cameUs - picture.cameUs) / 1000;
    }
    return block;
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

CVideoPositions CFlvAudio::Pictures() const
{
    return m_video ? m_video() : CVideoPositions{};
}

void CFlvAudio::Settle(const Arrival& arrival)
{
    if (!m_stretch.Settle(arrival.picture))
        return;
    for (Run& run : m_runs) {
        if (run.stretch == m_stretch.Number())
            run.clock = m_stretch.Clock();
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
    return EndWith(m_held.size());
}

uint64_t CFlvAudio::SentEnd() const
{
    return EndWith(0, true);
}

uint64_t CFlvAudio::EndWith(size_t heldBytes, bool beforeTheFirstFrame) const
{
    // The frames that the encoder has yet to give go where they will be sent: after a gap, where their stamps put
    // them. What is held follows on. A seam fills the last frame up with silence, so the sound ends with a whole frame.
    const CVideoPositions pictures = Pictures();
    int64_t last = 0;
    uint64_t lastStretch = m_lastStretch;
    if (m_lastTime) {
        last = *m_lastTime;
    } else if (beforeTheFirstFrame && m_bytesIn > 0 && !m_runs.empty() && pictures.Latest()) {
        // The stream's first frame, too, goes where its stamps put it.
        const Run& first = m_runs.front();
        last = DueOf(first.stamp, first.clock, pictures).value_or(static_cast<int64_t>(pictures.Latest()->timeMs)) -
               kFrameMs;
        lastStretch = first.stretch;
    } else {
        return 0;
    }
    uint64_t frames = m_framesOut;
    for (; frames * kFrameBytes < m_bytesIn; ++frames) {
        const uint64_t firstByte = frames * kFrameBytes;
        const auto run = std::ranges::find_if(m_runs.rbegin(), m_runs.rend(),
                                              [&](const Run& each) { return each.firstByte <= firstByte; });
        if (run == m_runs.rend() || !pictures.Latest()) {
            last += kFrameMs;
            continue;
        }
        const uint64_t stamp = Wrapped(run->stamp, (firstByte - run->firstByte) / kBytesPerMs);
        last = FrameTime(*run, firstByte, DueOf(stamp, run->clock, pictures), last, lastStretch);
        lastStretch = run->stretch;
    }
    const uint64_t unsent = m_bytesIn + heldBytes - std::min(m_bytesIn + heldBytes, frames * kFrameBytes);
    return static_cast<uint64_t>(last + kFrameMs) + (unsent + kFrameBytes - 1) / kFrameBytes * kFrameMs;
}

// Where a frame goes that begins at `firstByte` of `run`, after the frame sent at `last`, which began in
// `lastStretch`.
int64_t CFlvAudio::FrameTime(const Run& run, uint64_t firstByte, std::optional<int64_t> due, int64_t last,
                             uint64_t lastStretch)
{
    const int64_t next = last + kFrameMs;
    // The first frame after a seam goes where its stamps put it, after a gap however short; where a new clock puts it
    // over the last frame before, just after that frame's start, not a whole frame late.
    const bool seam = run.firstByte == firstByte && run.stretch != lastStretch;
    if (seam && due && *due <= last && *due > last - kFrameMs)
        return last + 1;
    return due && (std::abs(*due - next) > kLargestJitterMs || (seam && *due > next)) && *due > last ? *due : next;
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
    const uint64_t stamp = Wrapped(m_runs.front().stamp, (firstByte - m_runs.front().firstByte) / kBytesPerMs);

    const CVideoPositions pictures = Pictures();
    const std::optional<int64_t> due = TimeOf(stamp, m_runs.front().clock, pictures);
    int64_t time = 0;
    if (m_lastTime) {
        time = FrameTime(m_runs.front(), firstByte, due, *m_lastTime, m_lastStretch);
    } else if (due) {
        time = *due;
    } else if (const VideoPosition* latest = pictures.Latest()) {
        time = static_cast<int64_t>(latest->timeMs);
    }
    // Sound from before the first picture has nothing to go with.
    if (time < 0)
        return;

    if (!m_lastTime && !SendFirstAudioTag(static_cast<uint32_t>(time)))
        return;
    m_lastTime = time;
    m_lastStretch = m_runs.front().stretch;
    SendAudioTag(static_cast<uint32_t>(time), kRawFrame, frame);
}

// The time of a moment of the camera's clock on the stream, if it can be told.
std::optional<int64_t> CFlvAudio::TimeOf(uint64_t stamp, uint64_t clock, const CVideoPositions& pictures)
{
    if (pictures.Latest())
        return DueOf(stamp, clock, pictures);
    if (!m_firstStamp)
        m_firstStamp = stamp;
    const std::optional<int64_t> sinceFirst = StampsApart(stamp, *m_firstStamp);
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
