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
                         Report report)
    : m_video{video, QIVMEDIA_VIDEO}, m_audio{audio, QIVMEDIA_AUDIO}, m_writer(writer), m_nRecordSpaceSize(spaceBytes),
      m_report(std::move(report))
{
    video.SignalOnWrite(&m_written);
    audio.SignalOnWrite(&m_written);
}

CRecordPump::~CRecordPump()
{
    m_video.ring.SignalOnWrite(nullptr);
    m_audio.ring.SignalOnWrite(nullptr);
}

void CRecordPump::RecordThreadRun(const std::stop_token& stop, const std::atomic<bool>& recordAudio)
{
    while (!stop.stop_requested()) {
        m_repair.SetRecordAudio(recordAudio);
        if (const auto step = WriteNext(); step.action == CTimeRepair::Action::Wait)
            m_written.Wait(stop, step.until);
    }

    m_video.framesLeft = m_video.ring.GetUnreadCount();
    m_audio.framesLeft = m_audio.ring.GetUnreadCount();
    m_repair.SetRecordAudio(recordAudio);
    m_repair.Finish();
    while (WriteNext().action != CTimeRepair::Action::Wait) {
    }
    SkipUnread();
}

CTimeRepair::Step CRecordPump::WriteNext()
{
    if (m_repair.NeedsVideo() && TakeVideo())
        m_repair.PutVideo(m_video.header.pts, m_video.arrival);
    if (m_repair.NeedsAudio() && TakeAudio())
        m_repair.PutAudio(m_audio.header.pts, m_audio.header.length, m_audio.header.isSplit != 0, m_audio.arrival);
    // The record after the held block tells whether the two came at once, and how long the next is.
    if (StreamBufFrameInfo next{}; !m_repair.NeedsAudio() && m_audio.ring.getCurFrameInfo(next) == 0) {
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

// Takes the next whole record of the source's kind, and drops the others on the way.
bool CRecordPump::Take(Source& source)
{
    StreamBufFrameInfo next{};
    while (source.framesLeft.value_or(1) > 0 && source.ring.getCurFrameInfo(next) == 0) {
        if (source.framesLeft)
            --*source.framesLeft;
        if (std::ssize(source.record) < next.length)
            source.record.resize(next.length);
        const int length = source.ring.getFrame(reinterpret_cast<char*>(source.record.data()), next.length, nullptr);
        const auto record = MediaRecord::Parse(ByteView(source.record).first(std::max(length, 0)));
        if (!record)
            continue;
        if (record->header.kind == source.kind) {
            source.header = record->header;
            source.arrival = ArrivalOf(next.user, Clock::now());
            return true;
        }
        CountSpace(record->header.length);
    }
    return false;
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
            m_carriedByte.reset();
            m_lastBlockStamp.reset();
            continue;
        }
        m_droppedCodec = codec;
        // A block of an odd length leaves its last byte to the block that continues it, so that each holds whole
        // samples. Across a break, the byte goes: its sample is half of one. So does the first byte of a block that
        // begins with the second half of a sample lost before it.
        const auto payload = m_audio.record.begin() + sizeof(QIVDEC_DATA);
        const auto carried = std::exchange(m_carriedByte, std::nullopt);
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
            m_carriedByte = m_audio.record[sizeof(QIVDEC_DATA) + --m_audio.header.length];
        const ByteView block = ByteView(m_audio.record).subspan(sizeof(QIVDEC_DATA), m_audio.header.length);
        const bool repeated = RepeatsLastBlock(block);
        m_lastBlockStamp = m_audio.header.pts;
        m_lastBlockBytes = m_audio.header.length;
        m_lastSentBytes = sent;
        m_lastBlockArrival = m_audio.arrival;
        m_lastBlock.assign(block.begin(), block.end());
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
    if (!m_lastBlockStamp)
        return std::nullopt;
    const uint64_t stamp = m_audio.header.pts;
    const uint64_t last = *m_lastBlockStamp;
    const bool wrapped = stamp < last && last <= kCameraClockMask;
    if (stamp < last && !wrapped)
        return std::nullopt;
    return wrapped ? stamp + kCameraClockMask + 1 - last : stamp - last;
}

// The held block begins where the last one ended, as far as their stamps tell. Until they have shown their step, they
// may be as coarse as they have been so far: to take a stream that goes on for a break would put every later sample
// out of step.
bool CRecordPump::ContinuesLastBlock() const
{
    const auto apartMs = StampsApart();
    if (!apartMs)
        return false;
    const uint64_t apart = *apartMs;
    const CSoundClock& clock = m_repair.SoundClock();
    const uint64_t step = clock.IsStepKnown() ? clock.Step() : static_cast<uint64_t>(clock.CoarsestStep());
    const uint64_t coarseness = step == 0 ? apart : std::max<uint64_t>(step, 1);
    return apart <= m_lastBlockBytes / kBytesPerMs + coarseness + kStampJitterMs;
}

// A camera's sound is a stream of whole samples cut into blocks. Where blocks of an odd length were lost, the first
// after them begins with the second half of a sample as often as not: stamps to the ms tell how many were lost, and
// with the byte that the last block left, whether an odd number of bytes lies between the two.
bool CRecordPump::BeginsWithinASample(bool carried) const
{
    const auto apart = StampsApart();
    const CSoundClock& clock = m_repair.SoundClock();
    if (!apart || m_lastSentBytes % 2 == 0 || m_audio.header.length != m_lastSentBytes || clock.Step() != 1 ||
        !clock.IsStepKnown())
        return false;
    const double blockMs = static_cast<double>(m_lastSentBytes) / kBytesPerMs;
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
    if (m_lastBlockStamp != m_audio.header.pts || !std::ranges::equal(block, m_lastBlock) ||
        std::ranges::none_of(block, [](uint8_t byte) { return byte != 0; }))
        return false;
    if (!m_audio.arrival || !m_lastBlockArrival)
        return true;
    const auto cameMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_audio.arrival->time_since_epoch());
    if (m_repair.SoundClock().CameHeld(cameMs.count()))
        return false;
    return *m_audio.arrival - *m_lastBlockArrival < std::chrono::milliseconds(block.size() / kBytesPerMs / 2);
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
    m_video.ring.rPosUpdate();
    m_audio.ring.rPosUpdate();
}

} // namespace Qiv::Media
