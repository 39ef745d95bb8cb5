#include "media/record/CRecordPump.h"

#include "base/CQivLog.h"
#include "base/MediaRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qiv::Media {
namespace {

constexpr double kSpaceWarningShare = 0.9;
constexpr int64_t kMarkWraps = int64_t{1} << 31;
constexpr int64_t kLongestBacklogMs = 10 * 60 * 1000; // A mark older than this is no mark.
constexpr uint64_t kStampJitterMs = 2;
constexpr uint64_t kBytesPerMs = 16; // 16-bit mono PCM at 8000 Hz.
constexpr uint64_t kCameraClockMask = 0xFFFF'FFFF;
// Stamps to the ms count the blocks lost within this gap. Over a longer one they may be of a clock set again, or on the
// far side of a wrap that only seems one, and count nothing.
constexpr uint64_t kLossCountedWithinMs = 5000;
// How long the pump leaves the rings alone after the file refused what follows, for a recording that may take over.
constexpr auto kHandOverWait = std::chrono::milliseconds(500);
// A refused frame that came this long before it was written had others behind it in the rings.
constexpr auto kBehindCamera = std::chrono::milliseconds(100);

// When a record whose mark is `mark` came, if its writer told.
std::optional<Clock::time_point> ArrivalOf(int mark, Clock::time_point now)
{
    if (mark == 0)
        return std::nullopt;
    const int64_t ago = ((ArrivalMark(now) - int64_t{mark}) % kMarkWraps + kMarkWraps) % kMarkWraps;
    if (ago > kLongestBacklogMs)
        return std::nullopt;
    // On the ms that the mark tells, whatever the moment it is read.
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    return Clock::time_point(nowMs - std::chrono::milliseconds(ago));
}

// Gives `record` this header, and returns it as a writer takes it.
const QIVDEC_DATA* WithHeader(Bytes& record, const QIVDEC_DATA& header)
{
    std::memcpy(record.data(), &header, sizeof header);
    return reinterpret_cast<const QIVDEC_DATA*>(record.data());
}

} // namespace

int ArrivalMark(Clock::time_point at)
{
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const auto mark = static_cast<int>(ms % kMarkWraps);
    return mark == 0 ? 1 : mark;
}

CRecordPump::CRecordPump(CStreamBuff& video, CStreamBuff& audio, QivSdk::IRecord& writer, long long spaceBytes,
                         Report report, Unwritten unwritten)
    : m_video{video, QIVMEDIA_VIDEO}, m_audio{audio, QIVMEDIA_AUDIO}, m_writer(writer), m_nRecordSpaceSize(spaceBytes),
      m_report(std::move(report))
{
    video.SignalOnWrite(&m_written);
    audio.SignalOnWrite(&m_written);
    if (!unwritten.stopped)
        return;
    if (Clock::now() - *unwritten.stopped > kHandOverWait) {
        for (int skipped = 0; skipped < unwritten.videoUnread && video.TakeFrame(); ++skipped) {
        }
        for (int skipped = 0; skipped < unwritten.audioUnread && audio.TakeFrame(); ++skipped) {
        }
        return;
    }
    m_audioAhead = std::move(unwritten.audio);
    m_videoAhead = std::move(unwritten.video);
    m_last = std::move(unwritten.last);
    m_stepBefore = unwritten.stampStep;
}

CRecordPump::~CRecordPump()
{
    m_video.ring.SignalOnWrite(nullptr);
    m_audio.ring.SignalOnWrite(nullptr);
}

void CRecordPump::RecordThreadRun(const std::stop_token& stop, const std::atomic<bool>& recordAudio)
{
    while (!stop.stop_requested()) {
        if (m_handOverUntil) {
            if (Clock::now() < *m_handOverUntil) {
                m_written.Wait(stop, *m_handOverUntil);
                continue;
            }
            m_handOverUntil.reset();
        }
        m_repair.SetRecordAudio(recordAudio);
        if (const auto step = WriteNext(); step.action == CTimeRepair::Action::Wait)
            m_written.Wait(stop, step.until);
    }

    // What came after the refusal is left in the rings for the recording that follows this one, and so is what the
    // pump had read of the audio and not written: the file gets only what belongs before the refused picture.
    const bool handOver = m_handOverUntil.has_value();
    if (handOver) {
        const CSoundClock& clock = m_repair.SoundClock();
        m_unwritten.stopped = Clock::now();
        m_unwritten.videoUnread = m_video.ring.GetUnreadCount();
        m_unwritten.audioUnread = m_audio.ring.GetUnreadCount();
        m_unwritten.stampStep = clock.IsStepKnown() ? std::optional(clock.Step()) : m_stepBefore;
        const bool held = m_repair.HoldsAudio();
        m_unwritten.last = held ? m_beforeHeld : m_last;
        if (held)
            m_unwritten.audio.push_back(m_heldAsRead);
        m_unwritten.audio.insert(m_unwritten.audio.end(), m_audioAhead.begin(), m_audioAhead.end());
        m_unwritten.video = m_videoAhead;
    }
    m_video.framesLeft = handOver ? 0 : m_video.ring.GetUnreadCount();
    m_audio.framesLeft = handOver ? 0 : m_audio.ring.GetUnreadCount();
    m_repair.SetRecordAudio(recordAudio);
    m_repair.Finish();
    while (WriteNext().action != CTimeRepair::Action::Wait) {
    }
    if (!handOver)
        SkipUnread();
}

CTimeRepair::Step CRecordPump::WriteNext()
{
    if (m_repair.NeedsVideo() && TakeVideo())
        m_repair.PutVideo(m_video.header.pts, m_video.arrival);
    if (m_repair.NeedsAudioCameAt(NextAudioArrival()) && TakeAudio()) {
        m_repair.PutAudio(m_audio.header.pts, m_audio.header.length, m_audio.header.isSplit != 0, m_audio.arrival);
        m_aheadTold = 0;
        m_videoAheadTold = 0;
    }
    ReadAudioAhead();
    ReadVideoAhead();
    // The record after the held block tells whether the two came at once, and how long the next is.
    if (!m_repair.NeedsAudio() && !m_audioAhead.empty()) {
        if (const auto came = m_audioAhead.front().arrival)
            m_repair.NextAudioCame(*came, m_audioAhead.front().header.length);
    } else if (StreamBufFrameInfo next{}; !m_repair.NeedsAudio() && m_audio.ring.getCurFrameInfo(next) == 0) {
        const auto bytes = std::max<int64_t>(next.length - static_cast<int64_t>(sizeof(QIVDEC_DATA)), 0);
        if (const auto came = ArrivalOf(next.user, Clock::now()))
            m_repair.NextAudioCame(*came, static_cast<uint32_t>(bytes));
    }

    const auto step = m_repair.Next(Clock::now());
    switch (step.action) {
    case CTimeRepair::Action::Video:
        Write(m_video, step.time);
        break;
    case CTimeRepair::Action::Audio:
        WriteAudio(step.time);
        break;
    case CTimeRepair::Action::Silence:
        if (m_refusedSince && step.time >= *m_refusedSince)
            m_silenceOwed += step.bytes;
        else
            fillEmputyAudio(step.time, step.bytes);
        break;
    case CTimeRepair::Action::Cut:
        Cut(step.bytes);
        break;
    case CTimeRepair::Action::Wait:
        break;
    }
    return step;
}

// When the next record of the audio ring came, as its writer told: the first of those read ahead, if any.
std::optional<Clock::time_point> CRecordPump::NextAudioArrival()
{
    if (!m_audioAhead.empty())
        return m_audioAhead.front().arrival;
    if (StreamBufFrameInfo next{}; m_audio.framesLeft.value_or(1) > 0 && m_audio.ring.getCurFrameInfo(next) == 0)
        return ArrivalOf(next.user, Clock::now());
    return std::nullopt;
}

// Reads the next whole record of the source's kind from its ring, and drops the others on the way.
bool CRecordPump::Read(Source& source, Bytes& into, QIVDEC_DATA& header, std::optional<Clock::time_point>& arrival)
{
    StreamBufFrameInfo next{};
    while (source.framesLeft.value_or(1) > 0 && source.ring.getCurFrameInfo(next) == 0) {
        if (source.framesLeft)
            --*source.framesLeft;
        if (std::ssize(into) < next.length)
            into.resize(next.length);
        const int length = source.ring.getFrame(reinterpret_cast<char*>(into.data()), next.length, nullptr);
        const auto record = MediaRecord::Parse(ByteView(into).first(std::max(length, 0)));
        if (!record)
            continue;
        if (record->header.kind == source.kind) {
            header = record->header;
            arrival = ArrivalOf(next.user, Clock::now());
            return true;
        }
        CountSpace(record->header.length);
    }
    return false;
}

// Takes the next record of the source's kind: the first of those read ahead, if any.
bool CRecordPump::Take(Source& source)
{
    std::deque<Pending>& ahead = &source == &m_audio ? m_audioAhead : m_videoAhead;
    if (ahead.empty())
        return Read(source, source.record, source.header, source.arrival);
    Pending& next = ahead.front();
    std::swap(source.record, next.record);
    source.header = next.header;
    source.arrival = next.arrival;
    ahead.pop_front();
    if (&source == &m_video && m_videoAheadTold > 0)
        --m_videoAheadTold;
    return true;
}

// The next record of the source's kind after those told to the time repair, read from its ring where none is left
// of those read ahead; nothing when the ring has none.
const CRecordPump::Pending* CRecordPump::NextAhead(Source& source, std::deque<Pending>& ahead, size_t& told)
{
    if (told == ahead.size()) {
        Pending& next = ahead.emplace_back();
        if (!Read(source, next.record, next.header, next.arrival)) {
            ahead.pop_back();
            return nullptr;
        }
    }
    return &ahead[told++];
}

// Tells the time repair of the records after its block, read as far as it looks ahead. What they are is checked only
// as each is taken, so that the checks ask the sound clock as they always do.
void CRecordPump::ReadAudioAhead()
{
    while (m_repair.WantsAudioAhead()) {
        const Pending* next = NextAhead(m_audio, m_audioAhead, m_aheadTold);
        if (!next)
            return;
        m_repair.AudioAhead(next->header.pts, next->header.length, next->header.isSplit != 0,
                            next->header.codec == QIVCODEC_PCM, next->arrival);
    }
}

// Tells the time repair of the pictures after the one it holds, read as far as it looks ahead.
void CRecordPump::ReadVideoAhead()
{
    while (m_repair.WantsVideoAhead()) {
        const Pending* next = NextAhead(m_video, m_videoAhead, m_videoAheadTold);
        if (!next)
            return;
        m_repair.VideoAhead(next->header.pts, next->arrival);
    }
}

// A file begins with a key frame, so the frames before it have nothing to do with the sound.
bool CRecordPump::TakeVideo()
{
    while (Take(m_video)) {
        if (m_keyFrameTaken || m_video.header.isKey == 1 || m_video.header.codec == QIVCODEC_MJPEG) {
            m_keyFrameTaken = true;
            return true;
        }
    }
    return false;
}

// Only PCM goes into a file: the rings keep audio of other formats too, for readers that may know them. A block that
// repeats the last one, stamp and bytes, and came at once after it, was sent twice and goes in once.
bool CRecordPump::TakeAudio()
{
    while (Take(m_audio)) {
        const uint32_t codec = m_audio.header.codec;
        if (codec != QIVCODEC_PCM) {
            if (std::exchange(m_droppedCodec, codec) != codec)
                QIV_LOG_ERROR("Dropped audio of format %u", codec);
            m_last.carriedByte.reset();
            m_last.blockStamp.reset();
            continue;
        }
        m_droppedCodec = codec;
        const auto end =
            m_audio.record.begin() + static_cast<std::ptrdiff_t>(sizeof(QIVDEC_DATA) + m_audio.header.length);
        m_heldAsRead = {Bytes(m_audio.record.begin(), end), m_audio.header, m_audio.arrival};
        m_beforeHeld = m_last;
        // A block of an odd length leaves its last byte to the block that continues it, so that each holds whole
        // samples. Across a break, the byte goes: its sample is half of one. So does the first byte of a block that
        // begins with the second half of a sample lost before it.
        const auto payload = m_audio.record.begin() + sizeof(QIVDEC_DATA);
        const auto carried = std::exchange(m_last.carriedByte, std::nullopt);
        const uint32_t sent = m_audio.header.length;
        const bool continues = ContinuesLastBlock();
        if (carried && continues) {
            m_audio.record.insert(payload, *carried);
            ++m_audio.header.length;
        } else if (!continues && BeginsWithinASample(carried.has_value())) {
            m_audio.record.erase(payload);
            --m_audio.header.length;
        }
        if (m_audio.header.length % 2 != 0)
            m_last.carriedByte = m_audio.record[sizeof(QIVDEC_DATA) + --m_audio.header.length];
        const ByteView block = ByteView(m_audio.record).subspan(sizeof(QIVDEC_DATA), m_audio.header.length);
        const bool repeated = RepeatsLastBlock(block);
        m_last.blockStamp = m_audio.header.pts;
        m_last.blockBytes = m_audio.header.length;
        m_last.sentBytes = sent;
        m_last.blockArrival = m_audio.arrival;
        m_last.block.assign(block.begin(), block.end());
        if (repeated) {
            CountSpace(m_audio.header.length);
            continue;
        }
        return true;
    }
    return false;
}

// How far the held block's stamp is after the last block's. A camera's clock is 32 bits wide: a stamp just past its
// wrap goes on from one just before it.
std::optional<uint64_t> CRecordPump::StampsApart() const
{
    if (!m_last.blockStamp)
        return std::nullopt;
    const uint64_t stamp = m_audio.header.pts;
    const uint64_t last = *m_last.blockStamp;
    const bool wrapped = stamp < last && last <= kCameraClockMask;
    if (stamp < last && !wrapped)
        return std::nullopt;
    return wrapped ? stamp + kCameraClockMask + 1 - last : stamp - last;
}

// The held block begins where the last one ended, as far as their stamps tell: neither after it nor before it, by more
// than the stamps' step. Until they have shown their step, they may be as coarse as they have been so far: to take a
// stream that goes on for a break, or a new clock's block stamped inside the last one, would put every later sample out
// of step.
bool CRecordPump::ContinuesLastBlock() const
{
    const auto apartMs = StampsApart();
    if (!apartMs)
        return false;
    const uint64_t apart = *apartMs;
    const CSoundClock& clock = m_repair.SoundClock();
    const uint64_t step = clock.IsStepKnown() ? clock.Step()
                          : m_stepBefore      ? *m_stepBefore
                                              : static_cast<uint64_t>(clock.CoarsestStep());
    const uint64_t coarseness = step == 0 ? apart : std::max<uint64_t>(step, 1);
    const uint64_t lasted = m_last.blockBytes / kBytesPerMs;
    return apart <= lasted + coarseness + kStampJitterMs &&
           (step == 0 || apart + coarseness + kStampJitterMs >= lasted);
}

// A camera's sound is a stream of whole samples cut into blocks. Where blocks of an odd length were lost, the first
// after them begins with the second half of a sample as often as not: stamps to the ms tell how many were lost, and
// with the byte that the last block left, whether an odd number of bytes lies between the two.
bool CRecordPump::BeginsWithinASample(bool carried) const
{
    const auto apart = StampsApart();
    const CSoundClock& clock = m_repair.SoundClock();
    if (!apart || *apart > kLossCountedWithinMs || m_last.sentBytes % 2 == 0 ||
        m_audio.header.length != m_last.sentBytes || clock.Step() != 1 || !clock.IsStepKnown())
        return false;
    const double blockMs = static_cast<double>(m_last.sentBytes) / kBytesPerMs;
    const auto blocks = std::llround(static_cast<double>(*apart) / blockMs);
    if (blocks < 2 || std::abs(static_cast<double>(*apart) - static_cast<double>(blocks) * blockMs) > kStampJitterMs)
        return false;
    const bool oddLost = (blocks - 1) % 2 != 0;
    return carried != oddLost;
}

// A camera cannot send the next block before it has been heard: one of the same stamp and bytes that comes sooner is
// the last one again. Repeated silence is still time that passed. Without the times they came, the stamp and the bytes
// decide. A link that hands over what it held gives every block at once, so there a steady tone under a coarse stamp
// comes as its twin would: such a block is sound.
bool CRecordPump::RepeatsLastBlock(ByteView block) const
{
    if (m_last.blockStamp != m_audio.header.pts || !std::ranges::equal(block, m_last.block) ||
        std::ranges::none_of(block, [](uint8_t byte) { return byte != 0; }))
        return false;
    if (!m_audio.arrival || !m_last.blockArrival)
        return true;
    const auto cameMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_audio.arrival->time_since_epoch());
    if (m_repair.SoundClock().CameHeld(cameMs.count()))
        return false;
    return *m_audio.arrival - *m_last.blockArrival < std::chrono::milliseconds(block.size() / kBytesPerMs / 2);
}

void CRecordPump::Write(Source& source, uint64_t time)
{
    CountSpace(source.header.length);
    source.header.pts = time;
    const QIVDEC_DATA* frame = WithHeader(source.record, source.header);
    const int result = frame->kind == QIVMEDIA_AUDIO    ? m_writer.WriteAudio(frame)
                       : frame->codec == QIVCODEC_MJPEG ? m_writer.WriteMJVideo(frame)
                                                        : m_writer.WriteVideo(frame);
    if (frame->kind == QIVMEDIA_VIDEO) {
        if (result != QIVRECORD_ERROR_RESOLUTION_CHANGE)
            m_refusedSince.reset();
        else if (!m_refusedSince)
            m_refusedSince = time;
        for (; !m_refusedSince && m_silenceOwed > 0;) {
            const auto piece = std::min<uint64_t>(m_silenceOwed, CTimeRepair::kMaxSilenceBytes);
            m_silenceOwed -= piece;
            fillEmputyAudio(time, static_cast<uint32_t>(piece));
        }
    }
    if (result == 0 || !m_report || std::exchange(m_errorReported, true))
        return;
    // The file takes nothing of what follows. Where the pump runs behind the camera, what came after the refused
    // frame waits in the rings, and a recording started on the report begins with it; one that goes on takes it after
    // a while. Records that their writer did not mark are taken as they are read, as if the pump kept up.
    const auto now = Clock::now();
    if ((result == QIVRECORD_ERROR_RESOLUTION_CHANGE || result == QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE) &&
        source.arrival && now - *source.arrival >= kBehindCamera)
        m_handOverUntil = now + kHandOverWait;
    else
        SkipUnread();
    m_report(static_cast<QIVRECORD_ERROR>(result), m_video.header.channel);
}

void CRecordPump::WriteAudio(uint64_t time)
{
    if (!m_refusedSince || time < *m_refusedSince)
        return Write(m_audio, time);
    CountSpace(m_audio.header.length);
    m_silenceOwed += m_audio.header.length;
}

void CRecordPump::Cut(uint32_t bytes)
{
    const auto payload = m_audio.record.begin() + sizeof(QIVDEC_DATA);
    const uint32_t cut = std::min(bytes, uint32_t{m_audio.header.length});
    m_audio.record.erase(payload, payload + cut);
    m_audio.header.length -= cut;
}

// A failure is left for the audio block behind the silence to meet.
void CRecordPump::fillEmputyAudio(uint64_t time, uint32_t length)
{
    QIVDEC_DATA header = m_audio.header;
    header.pts = time;
    header.length = length;
    Bytes silence(sizeof header + length);
    m_writer.WriteAudio(WithHeader(silence, header));
}

void CRecordPump::CountSpace(uint32_t bytes)
{
    m_bytesTaken += bytes;
    if (m_nRecordSpaceSize == 0 || m_spaceWarned ||
        static_cast<double>(m_bytesTaken) < static_cast<double>(m_nRecordSpaceSize) * kSpaceWarningShare)
        return;
    m_spaceWarned = true;
    if (m_report)
        m_report(QIVRECORD_ERROR_NO_ENOUGH_SPACE, m_video.header.channel);
}

void CRecordPump::SkipUnread()
{
    m_audioAhead.clear();
    m_aheadTold = 0;
    m_videoAhead.clear();
    m_videoAheadTold = 0;
    m_video.ring.rPosUpdate();
    m_audio.ring.rPosUpdate();
}

} // namespace Qiv::Media
