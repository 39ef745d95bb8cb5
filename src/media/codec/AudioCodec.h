#pragma once

#include "media/codec/CImaAdpcm.h"

#include <memory>
#include <span>
#include <vector>

class AudioCodecInstance;

namespace Qiv::Media {
class CAacEncoder;
class CResampler;
} // namespace Qiv::Media

enum ACodecID : int {
    ACODEC_G711A = 0,
    ACODEC_G711U = 1,
    ACODEC_G726 = 2,   // A continuous stream. For the cameras' separate blocks see G726.h.
    ACODEC_AAC = 3,    // Encodes to raw frames; decodes raw and ADTS frames.
    ACODEC_AAC_LC = 4, // Encodes only, to ADTS frames unless told otherwise.
    ACODEC_ADPCM = 5,
};

// One audio encoder or decoder and, beside it, a resampler from 8000 to 44100 Hz. PCM is 16-bit and interleaved, in
// host byte order. An open coder stays, and other inits fail, until it is freed. One thread at a time.
class AudioCodec {
public:
    AudioCodec();
    ~AudioCodec();

    // Gives the PCM bytes of one frame, the amount to hand to `encode`; 0 or -1 on failure.
    int InitEncoder(ACodecID id, unsigned outCapacity, int bitRate, int sampleRate, int channels,
                    int bitsPerCodedSample, int channelLayout);
    // For the next ACODEC_AAC_LC encoder: 0 raw frames, 1 ADTS.
    void SetOutputFormatInEncoder(int format) { m_outputFormat = format; }
    // The two bytes of the ACODEC_AAC_LC encoder's AudioSpecificConfig, read as one number in host byte order.
    int GetConfig() const { return m_aacConfig; }
    // Gives 1 (ACODEC_AAC_LC: the length) with a frame in `out`, 0 when there is none yet, -1 without an encoder.
    // A frame is never longer than the PCM of a whole frame.
    int encode(const unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen);
    // Ends an AAC stream: each call gives one of the frames still held, as `encode` does, until the result is 0.
    int FlushEncoder(unsigned char* out, unsigned* outLen);
    void FreeEncoder();

    // Positive on success. `outCapacity` is the size of the buffer that `decode` will be given.
    int InitDeocder(ACodecID id, unsigned outCapacity, int channels, int bitsPerCodedSample, int channelLayout);
    // The AudioSpecificConfig for the next AAC decoder. Without one, raw frames are taken as 8000 Hz.
    void SetDecoderConfig(std::span<const uint8_t> config) { m_decoderConfig.assign(config.begin(), config.end()); }
    // Of the PCM that an FFmpeg decoder gave last: AAC gives at most two.
    int GetDecodedChannels() const;
    // Gives 1 with PCM in `out`, 0 when the input gave none, -1 without a decoder or when the capacity is too small.
    int decode(const unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen);
    void FreeDecoder();

    void InitResample();
    // Resamples mono PCM and gives the samples written, at most 44100 / 8000 times those read, rounded up; -1 on
    // failure.
    int Resampled(const char* in, int inLen, char* out);
    void FreeResample();

private:
    bool Select(ACodecID id, unsigned outCapacity);
    int CreateAudioEncoderInstance(int bitRate, int sampleRate, int channels, int bitsPerCodedSample,
                                   int channelLayout);
    int CreateFaacEncoderInstance(int sampleRate, int channels);
    int CreateAudioDecoderInstance(int channels, int bitsPerCodedSample, int channelLayout);
    int CreateAdpcmInstance();
    int EncodeAudio(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen);
    int EncodeFaac(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen);
    int EncodeAdpcm(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen);
    int TakeAacFrame(uint8_t* out, unsigned* outLen);
    int DecodeAudio(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen);
    int DecodeAdpcm(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen);

    ACodecID m_kind = ACODEC_AAC;
    unsigned m_outCapacity = 0;
    // At most one of these three is open.
    std::unique_ptr<AudioCodecInstance> m_instance;
    std::unique_ptr<Qiv::Media::CAacEncoder> m_aacEncoder;
    bool m_adpcmOpen = false;

    Qiv::Media::CImaAdpcm m_adpcm;
    int m_outputFormat = 1;
    bool m_writeAdts = false;
    int16_t m_aacConfig = 0;
    std::vector<uint8_t> m_decoderConfig;
    std::unique_ptr<Qiv::Media::CResampler> m_resampler;
};
