/*
 * Fills the header and format records of an AVI file with one picture stream and one sound stream.
 * Each function checks its arguments before it writes, so a refused call leaves the records as
 * they were; a call that succeeds overwrites them whole. Both stream functions start from one
 * shared builder and then add what their kind of stream needs.
 */
#include "media/avi/AviFormat.h"

#include "media/avi/AviFile.h"

namespace {

// The 64 bytes of either record, less the 8 of its code and size fields.
constexpr uint32_t kHeaderChunkSize = 56;
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kMustUseIndex = 0x20;
constexpr uint32_t kWasCaptureFile = 0x10000;
// All bits set, which is -1 in AVI's terms: the default quality.
constexpr uint32_t kDefaultQuality = 0xFFFFFFFF;
constexpr uint16_t kBytesPerPixel = 3;
constexpr uint16_t kBytesPerSample = 2;
constexpr uint16_t kWaveFormatPcm = 1;

tagAviStreamHeader MakeStreamHeader(uint32_t type, uint32_t rate, uint32_t length)
{
    tagAviStreamHeader header{};
    header.code = QAVIFourCC("strh");
    header.size = kHeaderChunkSize;
    header.type = type;
    // With a scale of 1, the rate is plain units per second: pictures for video, samples for
    // sound.
    header.scale = 1;
    header.rate = rate;
    header.length = length;
    header.quality = kDefaultQuality;
    return header;
}

} // namespace

int QAVIFillAviMainHeaderValues(tagAviMainHeader* header, uint32_t width, uint32_t height, uint32_t fps,
                                uint32_t maxBitsPerSecond, uint32_t totalFrames)
{
    if (!header || fps == 0)
        return kAviBadArgument;
    *header = {};
    header->code = QAVIFourCC("avih");
    header->size = kHeaderChunkSize;
    // Whole microseconds, the remainder dropped: 30 fps gives 33333.
    header->microSecPerFrame = 1'000'000 / fps;
    header->maxBytesPerSec = maxBitsPerSecond / 8;
    header->flags = kHasIndex | kMustUseIndex | kWasCaptureFile;
    header->totalFrames = totalFrames;
    header->streams = 2;
    // Room for one uncompressed picture: 640 x 480 takes 921600 bytes.
    header->suggestedBufferSize = width * height * kBytesPerPixel;
    header->width = width;
    header->height = height;
    return kAviOk;
}

int QAVIFillVideoStreamHeaderValues(tagAviStreamHeader* header, QAviStreamFormatTag* format, uint32_t fourcc,
                                    uint32_t width, uint32_t height, uint32_t fps, uint32_t, uint32_t length)
{
    if (!header || !format)
        return kAviBadArgument;
    *header = MakeStreamHeader(QAVIFourCC("vids"), fps, length);
    header->handler = fourcc;
    header->suggestedBufferSize = width * height * kBytesPerPixel;
    header->frame.right = static_cast<uint16_t>(width);
    header->frame.bottom = static_cast<uint16_t>(height);
    // The size is that of the whole union, 40 bytes, which is also the length of a
    // BITMAPINFOHEADER.
    format->video = {.size = sizeof *format,
                     .width = width,
                     .height = height,
                     .planes = 1,
                     .bitCount = kBytesPerPixel * 8,
                     .compression = fourcc,
                     .unused = {}};
    return kAviOk;
}

int QAVIFillAudioStreamHeaderValues(tagAviStreamHeader* header, QAviStreamFormatTag* format, uint32_t,
                                    uint32_t channels, uint32_t rate, uint32_t, uint32_t length)
{
    if (!header || !format)
        return kAviBadArgument;
    *header = MakeStreamHeader(QAVIFourCC("auds"), rate, length);
    header->sampleSize = kBytesPerSample;
    // The sizes are those of one 16-bit channel, whatever `channels` says: 8000 Hz gives 16000
    // bytes a second.
    format->audio = {.formatTag = kWaveFormatPcm,
                     .channels = static_cast<uint16_t>(channels),
                     .samplesPerSec = rate,
                     .avgBytesPerSec = rate * kBytesPerSample,
                     .blockAlign = kBytesPerSample,
                     .bitsPerSample = kBytesPerSample * 8,
                     .extraSize = 0,
                     .unused = {}};
    return kAviOk;
}
