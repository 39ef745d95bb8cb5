#pragma once

#include "media/codec/AudioCodecInstance.h"
#include "media/codec/G726.h"

#include <memory>

// The cameras' G.726 format, as FFmpeg's coders take it.
inline constexpr AudioCodecInstance::Format kG726Format = {
    .bitRate = 16000, .sampleRate = 8000, .channels = 1, .bitsPerCodedSample = 2};

// The G.726 blocks of one stream. Each is decoded from a fresh state, as by g726_Decode, so equal blocks give equal
// sound wherever they fall in the stream: by one decoder flushed between blocks where FFmpeg's flush starts it afresh,
// else by a decoder a block. One thread at a time may call.
class CG726Decoder {
public:
    // Reads kG726BlockBytes and writes kG726PcmBytes; zeros when the block could not be decoded.
    void Decode(const char* in, char* pcm);

    // Opening a decoder costs about a fifth of decoding a block.
    int DecodersOpened() const { return m_opened; }

private:
    std::unique_ptr<AudioCodecInstance> m_decoder;
    int m_opened = 0;
};
