/*
 * Passes one live channel's records from the thread that calls Put to the callers that fetch them,
 * through a video and an audio ring. MakeRings has to run before anything flows; until then Put
 * drops its record and the getters fail. Decoding, buffered raw reading and audio each have their
 * own buffer and mutex, so one does not wait for another's lock. A recording is tied to the rings
 * by name alone, so StartRecord needs the same identity as MakeRings.
 */
#include "sdk/nvr/device/CNvrChannel.h"

#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/nvr/NvrTypes.h"

namespace QivSdk {
namespace {

constexpr int kVideoRingSize = 3 << 20;
constexpr int kAudioRingSize = 128 << 10;
constexpr int kRingFrames = 200;
constexpr int kRecordFrameRate = 15;

// For channel 3 the name ends in "_3"; the adapter's address before it keeps equal channel numbers
// of two adapters apart.
std::string VideoRingName(CNvrChannel::Identity identity)
{
    return Qiv::Format("APIIMPL_VIDEO_%p_%d", identity.adapter, identity.channel);
}

std::string AudioRingName(CNvrChannel::Identity identity)
{
    return Qiv::Format("APIIMPL_AUDIO_%p_%d", identity.adapter, identity.channel);
}

} // namespace

void CNvrChannel::MakeRings(Identity identity, int channelCount)
{
    if (m_bHasRings)
        return;
    m_video.emplace(VideoRingName(identity), CStreamBuff::kOverwrite, kVideoRingSize, kRingFrames);
    QIV_LOG_INFO("OpenVideo total=%d channel=%d writer=%08x reader=%08x", channelCount, identity.channel,
                 LoggedAddress(&m_video->writer), LoggedAddress(&m_video->reader));
    m_audio.emplace(AudioRingName(identity), CStreamBuff::kOverwrite, kAudioRingSize, kRingFrames);
    // Set last, because the other methods test this flag without a lock before they touch the
    // rings.
    m_bHasRings = true;
}

void CNvrChannel::DropUnread()
{
    if (m_bHasRings) {
        m_video->writer.clearBuff();
        m_audio->writer.clearBuff();
    }
}

void CNvrChannel::Put(const QIVDEC_DATA& record)
{
    if (m_bHasRings) {
        // Whatever is not audio goes to the video ring, QIVMEDIA_OTHER included, which
        // GetVideoData later hands out undecoded.
        RingEnds& ring = record.kind == QIVMEDIA_AUDIO ? *m_audio : *m_video;
        ring.writer.PutFrame(WholeRecord(record), {}, CStreamBuff::kOverwrite, record.isKey, record.channel);
    }
}

int CNvrChannel::GetVideoData(char** out, int* outLength, QIVDECFMT format)
{
    // Held through the decoding too, since SnapDecoded uses the same decoder.
    std::lock_guard lock(m_decodeMutex);
    if (!m_bHasRings || !m_decodeBuffer.Read(m_video->reader))
        return QIVCMDRET_FAILED;
    if (m_decodeBuffer.Header().kind == QIVMEDIA_OTHER)
        return m_decodeBuffer.HandOutUndecoded(format, out, outLength);
    return m_decodeBuffer.HandOutDecoded(m_LiveDecoder, format, out, outLength);
}

int CNvrChannel::GetRawVideoData(char* buffer, int size, int* length)
{
    if (!m_bHasRings)
        return QIVCMDRET_FAILED;
    *length = std::max(m_video->reader.getFrame(buffer, size, nullptr), 0);
    // A getFrame result of zero or less becomes length 0 and still returns QIVCMDRET_OK, so
    // callers must look at the length.
    return QIVCMDRET_OK;
}

int CNvrChannel::GetRawVideoData2(char** out, int size, int* outLength)
{
    std::lock_guard lock(m_rawMutex);
    if (!m_bHasRings || !m_rawBuffer.Read(m_video->reader, size))
        return QIVCMDRET_FAILED;
    // SnapRaw depends on this copy: until a key frame has been fetched through this getter, it has
    // nothing to decode.
    if (m_rawBuffer.Header().index == kTagKeyPicture)
        m_lastKeyFrame.assign(m_rawBuffer.Data().begin(), m_rawBuffer.Data().end());
    return m_rawBuffer.HandOut(out, outLength);
}

int CNvrChannel::GetAudioData(char** out, int* outLength)
{
    std::lock_guard lock(m_audioMutex);
    if (!m_bHasRings || !m_audioBuffer.Read(m_audio->reader))
        return QIVCMDRET_FAILED;
    return m_audioBuffer.HandOutPcm(out, outLength);
}

int CNvrChannel::SnapDecoded(const std::function<int(DecoderManager&)>& save)
{
    std::lock_guard lock(m_decodeMutex);
    // `save` runs with the mutex held, so it must not call GetVideoData on this channel. Only a
    // positive result counts as success.
    return save(m_LiveDecoder) > 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

int CNvrChannel::SnapRaw(const std::function<int(DecoderManager&)>& save)
{
    std::lock_guard lock(m_rawMutex);
    if (m_lastKeyFrame.empty())
        return QIVCMDRET_FAILED;

    // A fresh decoder cannot give an earlier picture in this one's place.
    m_SnapDecoder.RecreateDecoderInstance(VCODEC_H264, sizeof(QIVDEC_DATA), 1);
    unsigned width = 0;
    unsigned height = 0;
    const auto size = static_cast<unsigned>(m_lastKeyFrame.size());
    if (m_SnapDecoder.DecoderVideo2(m_lastKeyFrame.data(), size, &width, &height, QIVDECFMT_YUYV422) != 1)
        return QIVCMDRET_FAILED;
    return save(m_SnapDecoder) > 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

int CNvrChannel::StartRecord(Identity identity, const char* path, CRecord::ErrorCallback onError, void* user)
{
    std::lock_guard lock(m_recordMutex);
    // The old recorder is destroyed before the new one is made, so the two never have the rings or
    // the path at once.
    m_pRecord.reset();
    m_pRecord = std::make_unique<CRecord>();
    m_pRecord->SetRecordFrameRate(kRecordFrameRate);
    m_pRecord->Init(VideoRingName(identity).c_str(), kVideoRingSize, kRingFrames, AudioRingName(identity).c_str(),
                    kAudioRingSize, kRingFrames, onError, user);
    m_pRecord->SetRecordAudio(QIV_TRUE);
    return m_pRecord->StartRecord(QIVRECORDTYPE_MP4, path) == 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

int CNvrChannel::StopRecord()
{
    std::lock_guard lock(m_recordMutex);
    // Moving it out means a second stop finds null and fails. The recorder is destroyed on return,
    // whether or not it stopped well.
    const std::unique_ptr<CRecord> record = std::move(m_pRecord);
    return record && record->StopRecord() == 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

void CNvrChannel::Release()
{
    // The recording ends first, while the rings it was set up with still exist.
    StopRecord();
    m_bHasRings = false;
    m_video.reset();
    m_audio.reset();
    for (CRecordBuffer* buffer : {&m_decodeBuffer, &m_rawBuffer, &m_audioBuffer})
        buffer->Free();
    m_lastKeyFrame = {};
}

} // namespace QivSdk
