/*
 * Turns camera frames into one MP4 recording at a time. Video frames are passed over until one can
 * start the picture; audio blocks are held meanwhile, and the part from that moment on is encoded
 * once the first picture is written. PCM goes through one AAC encoder, whose frames are handed to
 * the file encoder. Closing drains the AAC encoder, clears the recording's state and finishes the
 * file, so the object can be used again.
 */
#include "media/mp4/CMP4Record.h"

#include "base/CQivLog.h"

#include <utility>

using namespace Qiv::Media;
using QivSdk::Model::CMP4Encoder;

int CMP4Record::OpenFile(const char* path)
{
    constexpr int kTimeScale = 1000;
    CloseFile();
    // The brands go out with the file's first bytes, so the codec is set before the file is
    // created.
    m_encoder.SetH256Stream(m_h265);
    if (!m_encoder.CreateMP4File(path, kTimeScale, m_frameRate))
        return QivSdk::kRecordOpenFailed;
    QIV_LOG_INFO("MP4 file frameRate = %d", m_frameRate);
    return 0;
}

int CMP4Record::WriteVideo(const QIVDEC_DATA* frame)
{
    if (!frame)
        return QIVRECORD_ERROR_WRITE_FILE;
    if (!m_gate.IsStarted())
        return CRecordGate::CanStart(*frame) ? WriteFirstFrame(frame) : 0;
    if (const int error = m_gate.CheckSize(*frame))
        return error;
    return WriteFrame(frame) ? m_gate.Count(frame->length) : QIVRECORD_ERROR_WRITE_FILE;
}

// Gives 0 for a frame without its parameter sets, so that a later one can start the recording. The
// gate starts only once track and frame are written; after a failure, the next suitable frame
// comes here again.
int CMP4Record::WriteFirstFrame(const QIVDEC_DATA* frame)
{
    // A recording may start before the camera has named its codec.
    if (frame->codec == QIVCODEC_H264 || frame->codec == QIVCODEC_H265)
        m_h265 = frame->codec == QIVCODEC_H265;
    QivSdk::Model::_MP4ENC_Metadata metadata{frame->width, frame->height};
    const auto parse = m_h265 ? CMP4Encoder::PraseH265Metadata : CMP4Encoder::PraseMetadata;
    if (!parse(DataOf(frame), metadata))
        return 0;
    const int hasTrack = m_h265 ? m_encoder.Write265Metadata(&metadata) : m_encoder.Write264Metadata(&metadata);
    if (!hasTrack || !WriteFrame(frame))
        return QIVRECORD_ERROR_WRITE_FILE;
    m_gate.Start(*frame);
    return WriteEarlyAudio(frame->pts);
}

// The file's time begins with its first picture, so the sound from before it is left out.
int CMP4Record::WriteEarlyAudio(uint64_t pts)
{
    m_pictureStarted = true;
    if (!m_earlyHeader)
        return 0;
    const Qiv::Bytes sound = m_early.From(pts);
    QIVDEC_DATA header = *std::exchange(m_earlyHeader, std::nullopt);
    header.pts = pts;
    return EncodeAudio(header, sound);
}

bool CMP4Record::WriteFrame(const QIVDEC_DATA* frame)
{
    const int taken = m_h265 ? m_encoder.WriteH265VideoData(DataOf(frame), frame->pts, frame->isKey != 0)
                             : m_encoder.WriteH264VideoData(DataOf(frame), frame->pts, frame->isKey != 0);
    if (taken <= 0)
        QIV_LOG_ERROR("%s", m_h265 ? "WriteH265VideoData err" : "WriteH264VideoData err");
    return taken > 0;
}

int CMP4Record::WriteMJVideo(const QIVDEC_DATA* frame)
{
    // The gate is not asked here. The encoder returns the length, so an empty picture counts as
    // failed.
    const bool written = frame && m_encoder.WriteMJVideoData(frame, static_cast<int>(frame->length), frame->pts) > 0;
    if (!written)
        return QIVRECORD_ERROR_WRITE_FILE;
    return m_pictureStarted ? 0 : WriteEarlyAudio(frame->pts);
}

int CMP4Record::WriteAudio(const QIVDEC_DATA* frame)
{
    if (!frame || !m_encoder.IsOpen())
        return QIVRECORD_ERROR_WRITE_FILE;
    if (!m_pictureStarted) {
        m_early.Hold(*frame, DataOf(frame));
        m_earlyHeader = *frame;
        return 0;
    }
    return EncodeAudio(*frame, DataOf(frame));
}

int CMP4Record::EncodeAudio(const QIVDEC_DATA& header, Qiv::ByteView pcm)
{
    // In an audio block, `frameRate` is the sample rate and `height` the number of channels. The
    // rate is kept even when no encoder opens, so later blocks do not try again.
    if (!m_sampleRate) {
        m_sampleRate = static_cast<int>(header.frameRate);
        m_aac = CAacEncoder::Open(*m_sampleRate, static_cast<int>(header.height));
        m_runUpSkipped = false;
        if (!m_aac)
            QIV_LOG_ERROR("no AAC for %d Hz, %u channels: recording without sound", *m_sampleRate, header.height);
    }
    if (!m_aac)
        return 0;
    m_aac->Put(pcm);
    return WriteEncodedAudio();
}

int CMP4Record::WriteEncodedAudio()
{
    int result = 0;
    // A failed frame does not end the loop: the encoder is emptied in any case, and the write
    // error is what is returned.
    for (auto aac = m_aac->Next(); !aac.empty(); aac = m_aac->Next()) {
        // The encoder's first frame is its run-up. The track plays from its first sample, so written it would put the
        // sound 128 ms late.
        if (!std::exchange(m_runUpSkipped, true))
            continue;
        if (m_encoder.WriteRawAudioData(aac, kAacFrameSamples, m_aac->Config(), *m_sampleRate) != 0) {
            QIV_LOG_ERROR("WriteH264AudioData err");
            result = QIVRECORD_ERROR_WRITE_FILE;
        } else if (result == 0) {
            result = m_gate.Count(kAdtsHeaderSize + aac.size());
        }
    }
    return result;
}

int CMP4Record::CloseFile()
{
    bool complete = true;
    // The last frames need the open file and the sample rate, so they are written before either
    // goes.
    if (m_aac) {
        m_aac->Finish();
        complete = WriteEncodedAudio() != QIVRECORD_ERROR_WRITE_FILE;
    }
    m_aac.reset();
    m_sampleRate.reset();
    m_gate = {};
    m_pictureStarted = false;
    m_early.Clear();
    m_earlyHeader.reset();
    // CloseMP4File stands first, so the file is closed even when its last sound failed.
    return m_encoder.CloseMP4File() && complete ? 0 : QIVRECORD_ERROR_WRITE_FILE;
}
