/*
 * Stores encoded video and audio in an AVI file with one stream of each, using the plain write
 * mode of the AVI functions. CreateAVIFile comes first, then WriteMetadata, and data is refused
 * until the headers are written. Each data call appends a chunk and then rewrites the counts in
 * the headers on disk. CloseAVIFile completes the file and clears the stream state for the next
 * one.
 */
#include "media/avi/CAVIEncoder.h"

#include "base/CQivLog.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace QivSdk::Model {
namespace {

// The library numbers streams in the order they are added, so WriteMetadata must add video before
// audio.
constexpr int kVideoStream = 0;
constexpr int kAudioStream = 1;
constexpr uint32_t kMaxBitsPerSecond = 0x400000;
constexpr uint32_t kSampleRate = 8000;
constexpr uint32_t kAudioBitRate = 128000;
constexpr int kMoviLimit = 512 << 20;
// The codec value of the metadata is the index into this table, so the order matters.
constexpr uint32_t kCodecCodes[] = {QAVIFourCC("H264"), QAVIFourCC("H265"), QAVIFourCC("MJPG")};

bool RefuseMetadata(const char* reason)
{
    QIV_LOG_ERROR("WriteMetadata fail: %s!!", reason);
    return false;
}

} // namespace

QAviFile* CAVIEncoder::CreateAVIFile(const char* path)
{
    if (!path) {
        QIV_LOG_ERROR("CreateAVIFile: pFileName is NULL!!");
        return nullptr;
    }
    // Finishes the file before, if one is open. A null path has returned by now and leaves that
    // file open.
    CloseAVIFile();
    m_pFile = QAVIOpen(path, kAviWrite, 0);
    if (m_pFile)
        m_path = path;
    else
        QIV_LOG_ERROR("CreateAVIFile: Open file: %s failed!!", path);
    return m_pFile;
}

bool CAVIEncoder::WriteMetadata(const _AVIENC_Metadata* metadata)
{
    // Later calls succeed without looking at their metadata, so the first set that was written
    // stays in force.
    if (m_bHeadersWritten)
        return true;
    if (!m_pFile)
        return RefuseMetadata("AVI file not create");
    if (!metadata)
        return RefuseMetadata("lpMetadata is null");
    const auto [width, height, fps, codec] = *metadata;
    if (codec >= std::size(kCodecCodes))
        return RefuseMetadata("device type is not support");

    if (QAVIFillAviMainHeaderValues(&m_mainHeader, width, height, fps, kMaxBitsPerSecond, 0) != kAviOk)
        return false;
    QAVIFillVideoStreamHeaderValues(&m_video.header, &m_video.format, kCodecCodes[codec], width, height, fps, 0, 0);
    QAVIFillAudioStreamHeaderValues(&m_audio.header, &m_audio.format, QAVIFourCC("PCM "), 1, kSampleRate, kAudioBitRate,
                                    0);
    // Set only when all three headers are in the file. After a failure the call can be repeated.
    m_bHeadersWritten = QAVISetAviMainHeader(m_pFile, &m_mainHeader) == kAviOk && PutStream(kVideoStream, m_video) &&
                        PutStream(kAudioStream, m_audio);
    return m_bHeadersWritten;
}

// Adds the stream's list, or rewrites it when an attempt that failed later on has added it already.
bool CAVIEncoder::PutStream(int number, Stream& stream)
{
    // A code is stored only once the list has been added, so a nonzero one shows that it is there.
    if (stream.code != 0)
        return QAVIUpdateStreamHeader(m_pFile, number, &stream.header, &stream.format) == kAviOk;
    return QAVISetStreamHeader(m_pFile, &stream.header, &stream.format, &stream.code) == kAviOk;
}

int CAVIEncoder::WriteVideoData(const uint8_t* data, size_t length, int key)
{
    if (const int result = WriteAVIStreamData(m_video.code, data, length, key))
        return result;
    // Counted after the chunk is written, so a refused frame does not show up in the headers. An
    // error from the header calls below comes with the frame already in the file.
    ++m_mainHeader.totalFrames;
    ++m_video.header.length;
    if (const int result = QAVISetAviMainHeader(m_pFile, &m_mainHeader))
        return result;
    return QAVIUpdateStreamHeader(m_pFile, kVideoStream, &m_video.header, &m_video.format);
}

int CAVIEncoder::WriteAudioData(const uint8_t* data, size_t length)
{
    if (const int result = WriteAVIStreamData(m_audio.code, data, length, 0))
        return result;
    // The length counts samples, not bytes: at a sample size of 2, 320 bytes add 160. The size is
    // filled in by WriteMetadata, without which the call above has already failed.
    m_audio.header.length += static_cast<uint32_t>(length / m_audio.header.sampleSize);
    return QAVIUpdateStreamHeader(m_pFile, kAudioStream, &m_audio.header, &m_audio.format);
}

int CAVIEncoder::WriteAVIStreamData(uint32_t code, const uint8_t* data, size_t length, int key)
{
    // The library takes the length as an int, so larger ones are refused rather than cut.
    if (!m_bHeadersWritten || !std::in_range<int>(length))
        return kAviBadArgument;
    const int result =
        QAVISetStreamDataAndIndex(m_pFile, code, data, static_cast<int>(length), key, nullptr, 0, kMoviLimit);
    return result == kAviNoRoom ? kNoRoom : result;
}

int CAVIEncoder::CloseAVIFile()
{
    if (!m_pFile)
        return kAviOk;
    const _AVIENC_Metadata noPicture{0, 0, kDefaultFrameRate, _AVIENC_Metadata::kH264};
    // A file closed without metadata still gets its headers, with a picture of 0 by 0. If they are
    // written already, this does nothing.
    const bool hasHeaders = WriteMetadata(&noPicture);
    const int result = QAVIClose(std::exchange(m_pFile, nullptr));
    // Must follow QAVIClose, which copies the index entries out of the side file.
    std::remove(QAVISideFilePath(m_path).c_str());
    m_bHeadersWritten = false;
    // Clears the stream codes as well, or PutStream would try to update lists that the next file
    // does not have.
    m_video = m_audio = {};
    return hasHeaders ? result : kAviWriteFailed;
}

} // namespace QivSdk::Model
