#pragma once

#include "media/avi/AviFile.h"

namespace QivSdk::Model {

struct _AVIENC_Metadata {
    enum Codec : uint32_t { kH264 = 0, kH265 = 1, kMjpeg = 2 };

    uint32_t width;
    uint32_t height;
    uint32_t framesPerSecond;
    uint32_t codec;
};

// Builds an AVI file of one video stream and one stream of 16-bit mono PCM at 8000 Hz, and keeps the counts in its
// headers current after every chunk. One thread at a time. The int results are the AVI library's, or kNoRoom.
class CAVIEncoder {
public:
    static constexpr int kNoRoom = 4; // The file holds more than 512 MiB of chunks.
    static constexpr uint32_t kDefaultFrameRate = 30;

    CAVIEncoder() = default;
    ~CAVIEncoder() { CloseAVIFile(); }
    CAVIEncoder(const CAVIEncoder&) = delete;
    CAVIEncoder& operator=(const CAVIEncoder&) = delete;

    // Closes an open file first. Null on failure; the handle stays this object's.
    QAviFile* CreateAVIFile(const char* path);

    // Comes before the first chunk. True when the headers are written, now or earlier.
    bool WriteMetadata(const _AVIENC_Metadata* metadata);

    // One frame; a length of 0 repeats the picture before it.
    int WriteVideoData(const uint8_t* data, size_t length, int key);
    int WriteAudioData(const uint8_t* data, size_t length);

    // Completes the file, with headers even when it got none, and removes the side file. 0 also without a file.
    int CloseAVIFile();

private:
    struct Stream {
        tagAviStreamHeader header{};
        QAviStreamFormatTag format{};
        uint32_t code = 0; // 0 until the stream is in the file.
    };

    bool PutStream(int number, Stream& stream);
    int WriteAVIStreamData(uint32_t code, const uint8_t* data, size_t length, int key);

    QAviFile* m_pFile = nullptr;
    std::string m_path;
    bool m_bHeadersWritten = false;
    tagAviMainHeader m_mainHeader{};
    Stream m_video;
    Stream m_audio;
};

} // namespace QivSdk::Model
