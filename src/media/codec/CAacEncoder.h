#pragma once

#include "media/codec/Adts.h"

#include <memory>

namespace Qiv::Media {

// Encodes 16-bit PCM, given in pieces of any size, to raw AAC-LC frames. One thread at a time.
//
//     encoder->Put(pcm);
//     for (auto frame = encoder->Next(); !frame.empty(); frame = encoder->Next())
//         Write(frame);
class CAacEncoder {
public:
    // Null when AAC has no such rate or channel count. A `bitRate` of 0 leaves the choice to the encoder.
    static std::unique_ptr<CAacEncoder> Open(int sampleRate, int channels, int bitRate = 0);
    ~CAacEncoder();

    AacConfig Config() const;
    // The PCM bytes that make one frame.
    size_t FrameBytes() const;
    // No frame is larger than this.
    size_t MaxOutputBytes() const;

    // Adds interleaved samples in host byte order.
    void Put(ByteView pcm);
    // Ends the stream: Next then also gives the last, partial frame and the encoder's look-ahead.
    void Finish() { m_finishing = true; }
    // The next frame, valid until the next call. Empty when more PCM is needed; the encoder looks one frame ahead.
    ByteView Next();

private:
    struct Codec;

    explicit CAacEncoder(std::unique_ptr<Codec> codec);
    bool Feed();

    std::unique_ptr<Codec> m_codec;
    Bytes m_pcm;
    size_t m_consumed = 0; // Bytes at the front of m_pcm that the encoder has had.
    bool m_finishing = false;
};

} // namespace Qiv::Media
