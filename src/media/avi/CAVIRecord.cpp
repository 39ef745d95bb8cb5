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
    m_heldAudio.clear();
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
    if (!WriteRepeats(frame) || m_encoder.WriteVideoData(DataOf(frame).data(), frame->length, frame->isKey) != 0)
        return WriteError("AVI WriteVideoData err");
    return m_gate.Count(frame->length);
}

int CAVIRecord::WriteFirstFrame(const QIVDEC_DATA* frame)
{
    const _AVIENC_Metadata metadata{frame->width, frame->height, CAVIEncoder::kDefaultFrameRate,
                                    frame->codec == QIVCODEC_H265 ? _AVIENC_Metadata::kH265 : _AVIENC_Metadata::kH264};
    if (!m_encoder.WriteMetadata(&metadata) ||
        m_encoder.WriteVideoData(DataOf(frame).data(), frame->length, frame->isKey) != 0)
        return WriteError("AVI WriteVideoData err (frist frame)\n");
    m_gate.Start(*frame);
    m_heldAudio = m_early.From(frame->pts);
    m_lastVideoTime = frame->pts;
    // Half a chunk ahead, so that each picture goes to the chunk nearest its time, at most 17 ms away from its sound.
    m_timeDebt = kChunk / 2;
    return 0;
}

// Fills the time before `frame` with empty chunks.
bool CAVIRecord::WriteRepeats(const QIVDEC_DATA* frame)
{
    const uint64_t elapsed = frame->pts > m_lastVideoTime ? frame->pts - m_lastVideoTime : 0;
    m_lastVideoTime = frame->pts;
    m_timeDebt += static_cast<int64_t>(std::min<uint64_t>(elapsed, INT32_MAX)) * kPerMs - kChunk;
    while (m_timeDebt >= kChunk) {
        m_timeDebt -= kChunk;
        if (m_encoder.WriteVideoData(DataOf(frame).data(), 0, frame->isKey) != 0)
            return false;
    }
    return true;
}

int CAVIRecord::WriteAudio(const QIVDEC_DATA* frame)
{
    if (!frame)
        return QIVRECORD_ERROR_WRITE_FILE;
    const Qiv::ByteView pcm = DataOf(frame);
    if (!m_gate.IsStarted()) {
        m_early.Hold(*frame, pcm);
        return 0;
    }

    if (!m_heldAudio.empty()) {
        if (m_encoder.WriteAudioData(m_heldAudio.data(), m_heldAudio.size()) != 0)
            return WriteError("AVI WriteAudioData err\n");
        if (const int error = m_gate.Count(std::exchange(m_heldAudio, {}).size()))
            return error;
    }
    if (pcm.empty())
        return 0;
    if (m_encoder.WriteAudioData(pcm.data(), pcm.size()) != 0)
        return WriteError("AVI WriteAudioData err");
    return m_gate.Count(pcm.size());
}

int CAVIRecord::CloseFile()
{
    m_early.Clear();
    m_heldAudio.clear();
    return m_encoder.CloseAVIFile() == 0 ? 0 : QIVRECORD_ERROR_WRITE_FILE;
}
