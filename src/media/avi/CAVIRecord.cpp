#include "media/avi/CAVIRecord.h"

#include "base/CQivLog.h"

#include <algorithm>
#include <utility>

using QivSdk::Model::_AVIENC_Metadata;
using QivSdk::Model::CAVIEncoder;

namespace {

// What a chunk lasts when played, in 30ths of a ms, which counts it exactly. A length rounded to 33.3 ms would part
// picture and sound by 1 ms every second.
constexpr int64_t kChunk = 1000;
constexpr int64_t kPerMs = CAVIEncoder::kDefaultFrameRate;
// Sound held for pictures that do not come is written as it stands from this much on.
constexpr size_t kMostHeldSound = 64 << 10;
constexpr uint32_t kDefaultRate = 8000;

int WriteError(const char* text)
{
    QIV_LOG_ERROR("%s", text);
    return QIVRECORD_ERROR_WRITE_FILE;
}

} // namespace

int CAVIRecord::OpenFile(const char* path)
{
    if (!m_encoder.CreateAVIFile(path))
        return QivSdk::kRecordOpenFailed;
    m_gate = {};
    m_early.Clear();
    m_sound.Clear();
    m_rate = 0;
    return 0;
}

int CAVIRecord::WriteVideo(const QIVDEC_DATA* frame)
{
    if (!frame)
        return QIVRECORD_ERROR_WRITE_FILE;
    if (!m_gate.IsStarted())
        return m_gate.CanStart(*frame) ? WriteFirstFrame(frame) : 0;
    if (const int error = m_gate.CheckSize(*frame))
        return error;
    const int64_t repeats = WriteRepeats(frame);
    if (repeats < 0 || m_encoder.WriteVideoData(DataOf(frame).data(), frame->length, frame->isKey) != 0)
        return WriteError("AVI WriteVideoData err");
    if (const int error = m_gate.Count(frame->length))
        return error;
    const int64_t offset = kChunk / 2 - m_timeDebt;
    m_sound.Picture(frame->pts, offset, repeats == 0 && offset > m_sound.Bias() + kChunk / 2);
    return WriteSound(false);
}

int CAVIRecord::WriteFirstFrame(const QIVDEC_DATA* frame)
{
    const _AVIENC_Metadata metadata{frame->width, frame->height, CAVIEncoder::kDefaultFrameRate,
                                    frame->codec == QIVCODEC_H265 ? _AVIENC_Metadata::kH265 : _AVIENC_Metadata::kH264};
    if (!m_encoder.WriteMetadata(&metadata) ||
        m_encoder.WriteVideoData(DataOf(frame).data(), frame->length, frame->isKey) != 0)
        return WriteError("AVI WriteVideoData err (frist frame)\n");
    m_gate.Start(*frame);
    m_lastVideoTime = frame->pts;
    // Half a chunk ahead, so that each picture goes to the chunk nearest its time, at most 17 ms away from its sound.
    m_timeDebt = kChunk / 2;
    uint64_t from = frame->pts;
    const Qiv::Bytes early = m_early.From(frame->pts > kEarlyMs ? frame->pts - kEarlyMs : 0, &from);
    m_sound.Start(frame->pts, from, early, m_rate, m_bytesPerFrame);
    return WriteSound(false);
}

int CAVIRecord::WriteSound(bool all)
{
    for (const Qiv::Bytes& pcm : m_sound.Take(all)) {
        if (m_encoder.WriteAudioData(pcm.data(), pcm.size()) != 0)
            return WriteError("AVI WriteAudioData err");
        if (const int error = m_gate.Count(pcm.size()))
            return error;
    }
    return 0;
}

// Fills the time before `frame` with empty chunks, and tells how many, or -1 where one could not be written.
int64_t CAVIRecord::WriteRepeats(const QIVDEC_DATA* frame)
{
    const uint64_t elapsed = frame->pts > m_lastVideoTime ? frame->pts - m_lastVideoTime : 0;
    m_lastVideoTime = frame->pts;
    m_timeDebt += static_cast<int64_t>(std::min<uint64_t>(elapsed, INT32_MAX)) * kPerMs - kChunk;
    const int64_t bias = m_sound.Bias();
    int64_t repeats = 0;
    for (; m_timeDebt + bias >= kChunk; ++repeats)
        m_timeDebt -= kChunk;
    const int64_t nudge = m_sound.Nudge(frame->pts, kChunk / 2 - m_timeDebt, repeats > 0);
    repeats += nudge;
    m_timeDebt -= nudge * kChunk;
    for (int64_t written = 0; written < repeats; ++written) {
        if (m_encoder.WriteVideoData(DataOf(frame).data(), 0, frame->isKey) != 0)
            return -1;
    }
    return repeats;
}

int CAVIRecord::WriteAudio(const QIVDEC_DATA* frame)
{
    if (!frame)
        return QIVRECORD_ERROR_WRITE_FILE;
    const Qiv::ByteView pcm = DataOf(frame);
    if (m_rate == 0) {
        m_rate = frame->frameRate != 0 ? frame->frameRate : kDefaultRate;
        m_bytesPerFrame = 2 * std::max(uint32_t{frame->height}, 1u);
    }
    if (!m_gate.IsStarted()) {
        m_early.Hold(*frame, pcm);
        return 0;
    }
    m_sound.Sound(frame->pts, pcm, m_rate, m_bytesPerFrame);
    return WriteSound(m_sound.HeldBytes() >= kMostHeldSound);
}

int CAVIRecord::CloseFile()
{
    // A file that could take no more keeps what it has.
    const int written = m_gate.IsStarted() ? WriteSound(true) : 0;
    m_early.Clear();
    m_sound.Clear();
    m_rate = 0;
    const int closed = m_encoder.CloseAVIFile() == 0 ? 0 : QIVRECORD_ERROR_WRITE_FILE;
    return written == QIVRECORD_ERROR_WRITE_FILE ? written : closed;
}
