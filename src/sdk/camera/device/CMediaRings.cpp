#include "sdk/camera/device/CMediaRings.h"

#include "base/CQivLog.h"
#include "media/record/CRecordPump.h"

#include <array>
#include <utility>

namespace QivSdk {

CMediaRings::Ring::Ring(std::string ringName, int bytes, int frames)
    : name(std::move(ringName)), writer(name, CStreamBuff::kOverwrite, bytes, frames),
      reader(name, CStreamBuff::kReader, bytes, frames)
{}

void CMediaRings::Ring::Put(const QIVDEC_DATA& header, Qiv::ByteView data, bool isKey, bool toSink)
{
    if (hasGap && !isKey)
        return;
    // The time it came goes with it, for a recorder that reads it later.
    hasGap = writer.PutFrame(Qiv::BytesOf(header), data, CStreamBuff::kOverwrite, isKey,
                             Qiv::Media::ArrivalMark(Qiv::Clock::now())) <= 0;
    if (hasGap) {
        QIV_LOG_ERROR("A frame of %zu bytes is too large for its ring", data.size());
        return;
    }
    gate.Notify();
    if (!toSink)
        return;
    std::lock_guard lock(sinkMutex);
    if (sink)
        sink(header, data);
}

void CMediaRings::Ring::SetSink(Sink replacement)
{
    std::lock_guard lock(sinkMutex);
    sink = std::move(replacement);
}

// Also passes over frames that cannot be used for want of a key frame.
bool CMediaRings::Ring::HasFrame()
{
    return reader.WaitReadable({}, Qiv::Deadline::min());
}

bool CMediaRings::Ring::Wait(const std::stop_token& stop)
{
    return gate.Wait(stop, [this] { return HasFrame(); });
}

CMediaRings::CMediaRings(std::string videoName, std::string audioName, std::function<void()> onDropped)
    : m_video(std::move(videoName), kVideoBytes, kVideoFrames),
      m_audio(std::move(audioName), kAudioBytes, kAudioFrames), m_onDropped(std::move(onDropped))
{}

// Every audio block counts as a key frame, since a reader can begin at any. Audio of a format that the application
// cannot play is stored for readers that may know it, and kept from the sink, as GetAudio keeps it from the
// application. This thread must not wait on the log: it counts them, and asks for a line at the start of each run.
void CMediaRings::Put(const Qiv::MediaRecord& record)
{
    if (record.header.kind == QIVMEDIA_VIDEO) {
        m_video.Put(record.header, record.data, record.header.isKey != 0);
    } else if (record.header.codec != QIVCODEC_G726) {
        const uint32_t codec = record.header.codec;
        const bool playable = codec == QIVCODEC_PCM;
        if (!playable) {
            m_lastDroppedCodec = codec;
            ++m_droppedRecords;
            if (std::exchange(m_droppedCodec, codec) != codec)
                m_onDropped();
        }
        if (playable)
            m_droppedCodec = QIVCODEC_PCM;
        m_audio.Put(record.header, record.data, true, playable);
    } else if (record.data.size() >= kG726BlockBytes) {
        std::array<char, kG726PcmBytes> pcm;
        m_g726.Decode(Qiv::AsText(record.data).data(), pcm.data());
        QIVDEC_DATA header = record.header;
        header.codec = QIVCODEC_PCM;
        header.length = pcm.size();
        m_audio.Put(header, Qiv::BytesOf(pcm), true);
    }
}

int CMediaRings::GetVideo(std::span<char> buffer)
{
    int type = 0;
    if (!m_video.HasFrame())
        return 0;
    return std::max(m_video.reader.getFrame(buffer.data(), static_cast<int>(buffer.size()), &type), 0);
}

Qiv::ByteView CMediaRings::GetPicture(QIVDECFMT format)
{
    std::lock_guard lock(m_pictureMutex);
    const auto frame = m_video.reader.TakeFrame();
    const auto record = frame ? Qiv::MediaRecord::Parse(frame->data) : std::nullopt;
    return record ? m_decoder.Decode(*record, format) : Qiv::ByteView();
}

Qiv::ByteView CMediaRings::GetAudio()
{
    std::lock_guard lock(m_audioMutex);
    const auto frame = m_audio.reader.TakeFrame();
    if (!frame)
        return {};
    if (const uint32_t codec = Qiv::MediaRecord::Parse(frame->data)->header.codec; codec != QIVCODEC_PCM) {
        QIV_LOG_ERROR("Dropped audio of format %u", codec);
        return {};
    }
    return frame->data;
}

void CMediaRings::ReportDropped()
{
    if (const uint64_t count = m_droppedRecords.exchange(0))
        QIV_LOG_ERROR("Dropped audio of format %u (%llu records)", m_lastDroppedCodec.load(),
                      static_cast<unsigned long long>(count));
}

void CMediaRings::EndWaits()
{
    m_video.gate.Close();
    m_audio.gate.Close();
}

void CMediaRings::SkipUnread()
{
    m_video.reader.rPosUpdate();
    m_audio.reader.rPosUpdate();
}

void CMediaRings::Clear()
{
    m_video.writer.clearBuff();
    m_audio.writer.clearBuff();
}

} // namespace QivSdk
