// The records of an AVI file, which are read and written as they lie in memory. docs/recording.md draws the file.
#pragma once

#include <bit>
#include <cstdint>

// A four-character code as the number that lies in the file.
constexpr uint32_t QAVIFourCC(const char (&code)[5])
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(code[i]);
    return value;
}

// The "avih" chunk with its header.
struct tagAviMainHeader {
    uint32_t code;
    uint32_t size;
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};

// The "strh" chunk with its header.
struct tagAviStreamHeader {
    uint32_t code;
    uint32_t size;
    uint32_t type;
    uint32_t handler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    struct {
        uint16_t left, top, right, bottom;
    } frame;
};

// The data of the "strf" chunk. The stream's type says which member holds.
union QAviStreamFormatTag {
    struct {
        uint32_t size;
        uint32_t width;
        uint32_t height;
        uint16_t planes;
        uint16_t bitCount;
        uint32_t compression;
        uint8_t unused[20];
    } video;
    struct {
        uint16_t formatTag;
        uint16_t channels;
        uint32_t samplesPerSec;
        uint32_t avgBytesPerSec;
        uint16_t blockAlign;
        uint16_t bitsPerSample;
        uint16_t extraSize;
        uint8_t unused[22];
    } audio;
};

// One entry of the "idx1" chunk.
struct tagAviIndex {
    uint32_t code;
    uint32_t flags;  // kAviKeyFrame or 0.
    uint32_t offset; // From the "movi" code to the chunk, or to the filler in front of it.
    uint32_t length; // Without the padding.
};

constexpr uint32_t kAviKeyFrame = 0x10;

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(tagAviMainHeader) == 64 && sizeof(tagAviStreamHeader) == 64);
static_assert(sizeof(QAviStreamFormatTag) == 40 && sizeof(tagAviIndex) == 16);

// The functions below give 0, or -2 for a null record.

// For a file of two streams. Also -2 when `fps` is 0.
int QAVIFillAviMainHeaderValues(tagAviMainHeader* header, uint32_t width, uint32_t height, uint32_t fps,
                                uint32_t maxBitsPerSecond, uint32_t totalFrames);

int QAVIFillVideoStreamHeaderValues(tagAviStreamHeader* header, QAviStreamFormatTag* format, uint32_t fourcc,
                                    uint32_t width, uint32_t height, uint32_t fps, uint32_t ignoredBitRate,
                                    uint32_t length);

// For PCM with two bytes a block.
int QAVIFillAudioStreamHeaderValues(tagAviStreamHeader* header, QAviStreamFormatTag* format, uint32_t ignoredCode,
                                    uint32_t channels, uint32_t rate, uint32_t ignoredBitRate, uint32_t length);
