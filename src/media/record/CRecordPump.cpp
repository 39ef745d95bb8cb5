#include "media/record/CRecordPump.h"

#include "base/MediaRecord.h"

#include <cstring>

namespace Qiv::Media {
namespace {

constexpr double kSpaceWarningShare = 0.9;

// Gives `record` this header, and returns it as a writer takes it.
const QIVDEC_DATA* WithHeader(Bytes& record, const QIVDEC_DATA& header)
{
    std::memcpy(record.data(), &header, sizeof header);
    return reinterpret_cast<const QIVDEC_DATA*>(record.data());
}

} // namespace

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
    if (m_repair.NeedsVideo() && Take(m_video))
        m_repair.PutVideo(m_video.header.pts);
    if (m_repair.NeedsAudio() && Take(m_audio))
        m_repair.PutAudio(m_audio.header.pts, m_audio.header.length, m_audio.header.isSplit != 0);

    const auto step = m_repair.Next(Clock::now());
    switch (step.action) {
    case CTimeRepair::Action::Video:
        Write(m_video, step.time);
        break;
    case CTimeRepair::Action::Audio:
        Write(m_audio, step.time);
        break;
    case CTimeRepair::Action::Silence:
        fillEmputyAudio(step.time, step.bytes);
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
            return true;
        }
        CountSpace(record->header.length);
    }
    return false;
}

void CRecordPump::Write(Source& source, uint64_t time)
{
    CountSpace(source.header.length);
    source.header.pts = time;
    const QIVDEC_DATA* frame = WithHeader(source.record, source.header);
    const int result = frame->kind == QIVMEDIA_AUDIO    ? m_writer.WriteAudio(frame)
                       : frame->codec == QIVCODEC_MJPEG ? m_writer.WriteMJVideo(frame)
                                                        : m_writer.WriteVideo(frame);
    if (result == 0 || !m_report || std::exchange(m_errorReported, true))
        return;
    SkipUnread();
    m_report(static_cast<QIVRECORD_ERROR>(result), m_video.header.channel);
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
