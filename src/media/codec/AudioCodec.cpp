/*
 * Puts one set of calls over FFmpeg codecs, an AAC encoder and ADPCM. Opening a coder records its
 * kind in m_kind, and encoding, decoding and freeing all choose their path by it, so one object
 * holds one coder at a time and must free it before it opens another kind. Encoded or decoded
 * bytes are copied to the caller's buffer, and a result of 0 means that there was nothing to hand
 * out. The resampler stands apart and works whatever coder is open.
 */
#include "media/codec/AudioCodec.h"

#include "base/CQivLog.h"
#include "media/codec/AudioCodecInstance.h"
#include "media/codec/CAacEncoder.h"
#include "media/codec/CResampler.h"

#include <algorithm>
#include <bit>

using Qiv::Media::CAacEncoder;

namespace {

// Indexed by the ACodecID itself, so the entries must keep the order of its values. The AAC entry
// serves decoding only, as AAC is encoded by CAacEncoder.
constexpr AVCodecID kFfmpegIds[] = {AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_ADPCM_G726,
                                    AV_CODEC_ID_AAC};

constexpr int kAnyFrameBytes = 8192; // Offered for the codecs that take frames of any length.
constexpr int kAdpcmFrameBytes = 336;
// Bytes of PCM for each byte of ADPCM: a full frame of 336 bytes becomes 84.
constexpr unsigned kAdpcmRatio = 4;
constexpr unsigned kWorstRatio = 20; // The room that a decoder wants for each byte of input.
constexpr int kCameraRate = 8000;
constexpr int64_t kAacChannelBitRate = 64000;
constexpr int64_t kAacMaxBitsPerSample = 6; // The format's limit, which low sample rates meet first.

int Unsupported(int result)
{
    QIV_LOG_ERROR("don't support this codec_id");
    return result;
}

int OpenFailed()
{
    QIV_LOG_ERROR("avcodec_open2 failed,Unsupported codec!");
    return 0;
}

int NoRoomToDecode()
{
    QIV_LOG_ERROR("the out buffer of decoder is not enough!");
    return -1;
}

// Gives 1 when bytes were copied and 0 when there were none, in which case *outLen keeps its old
// value. It does not know the room in `out`, so the caller must have seen to that.
int Deliver(std::span<const uint8_t> bytes, uint8_t* out, unsigned* outLen)
{
    if (bytes.empty())
        return 0;
    std::ranges::copy(bytes, out);
    *outLen = static_cast<unsigned>(bytes.size());
    return 1;
}

} // namespace

AudioCodec::AudioCodec() = default;

AudioCodec::~AudioCodec() = default;

// False when another coder is open. ADPCM holds nothing but its state, and may start afresh.
bool AudioCodec::Select(ACodecID id, unsigned outCapacity)
{
    if (m_instance || m_aacEncoder || (m_adpcmOpen && id != ACODEC_ADPCM))
        return false;
    // Set only once the choice is accepted: a refused call leaves the open coder's kind alone, and
    // it goes on working.
    m_kind = id;
    m_outCapacity = outCapacity;
    return true;
}

int AudioCodec::InitEncoder(ACodecID id, unsigned outCapacity, int bitRate, int sampleRate, int channels,
                            int bitsPerCodedSample, int channelLayout)
{
    // A good result is the count of PCM bytes to pass to each encode call. Failure is 0 for most
    // kinds, but -1 for ACODEC_AAC_LC and for an unsupported kind.
    const bool selected = Select(id, outCapacity);
    switch (id) {
    case ACODEC_G711A:
    case ACODEC_G711U:
    case ACODEC_G726:
    case ACODEC_AAC:
        return selected ? CreateAudioEncoderInstance(bitRate, sampleRate, channels, bitsPerCodedSample, channelLayout)
                        : 0;
    case ACODEC_AAC_LC:
        return selected ? CreateFaacEncoderInstance(sampleRate, channels) : -1;
    case ACODEC_ADPCM:
        return selected ? CreateAdpcmInstance() : 0;
    }
    return Unsupported(-1);
}

int AudioCodec::CreateAudioEncoderInstance(int bitRate, int sampleRate, int channels, int bitsPerCodedSample,
                                           int channelLayout)
{
    // Uses the same encoder as ACODEC_AAC_LC, but with the caller's bit rate and with raw frames,
    // never an ADTS header.
    if (m_kind == ACODEC_AAC) {
        m_aacEncoder = CAacEncoder::Open(sampleRate, channels, bitRate);
        m_writeAdts = false;
        return m_aacEncoder ? static_cast<int>(m_aacEncoder->FrameBytes()) : OpenFailed();
    }
    m_instance = AudioCodecInstance::OpenEncoder(kFfmpegIds[m_kind],
                                                 {bitRate, sampleRate, channels, bitsPerCodedSample, channelLayout});
    if (!m_instance)
        return OpenFailed();
    return m_instance->FrameBytes() > 0 ? m_instance->FrameBytes() : kAnyFrameBytes;
}

int AudioCodec::CreateFaacEncoderInstance(int sampleRate, int channels)
{
    // The lower limit wins, for each channel: 8000 Hz mono gets 6 * 8000 = 48000 bits a second,
    // while 16000 Hz stereo would reach 96000 a channel and is held to 64000, so 128000 in all.
    const int64_t bitRate = std::min(kAacMaxBitsPerSample * sampleRate, kAacChannelBitRate) * channels;
    m_aacEncoder = CAacEncoder::Open(sampleRate, channels, static_cast<int>(bitRate));
    if (!m_aacEncoder) {
        QIV_LOG_ERROR("Failed to call faacEncOpen()");
        return -1;
    }
    // Read once here, so a later change of m_outputFormat does not touch an open encoder.
    m_writeAdts = m_outputFormat != 0;
    // Keeps the two bytes in memory order, so the number itself depends on the byte order of the
    // machine.
    m_aacConfig = std::bit_cast<int16_t>(m_aacEncoder->Config());
    const int frameBytes = static_cast<int>(m_aacEncoder->FrameBytes());
    QIV_LOG_INFO("encoder init pcmbuffersize=%d outputmode=%d", frameBytes, m_outputFormat);
    return frameBytes;
}

int AudioCodec::CreateAdpcmInstance()
{
    // A second open without a free between is allowed, and forgets the state of the stream before.
    m_adpcm = {};
    m_adpcmOpen = true;
    return kAdpcmFrameBytes;
}

int AudioCodec::encode(const unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen)
{
    if (!in || !out || !outLen)
        return -1;
    switch (m_kind) {
    case ACODEC_AAC_LC:
        return EncodeFaac({in, inLen}, out, outLen);
    case ACODEC_ADPCM:
        return EncodeAdpcm({in, inLen}, out, outLen);
    default:
        return EncodeAudio({in, inLen}, out, outLen);
    }
}

int AudioCodec::EncodeAudio(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen)
{
    // An instance opened for decoding is turned away as well, since both directions share
    // m_instance.
    if (!m_aacEncoder && !(m_instance && m_instance->IsEncoder())) {
        QIV_LOG_INFO("EncodeAudio return -1");
        return -1;
    }
    QIV_LOG_INFO("EncodeAudio %zu", in.size());
    if (m_aacEncoder)
        m_aacEncoder->Put(in);
    // At most one AAC frame comes out of a call, and 0 is no error: the encoder may still be
    // gathering samples.
    const int result = m_aacEncoder ? TakeAacFrame(out, outLen) : Deliver(m_instance->Encode(in), out, outLen);
    if (result > 0)
        QIV_LOG_INFO("finish %u", *outLen);
    return result;
}

int AudioCodec::EncodeFaac(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen)
{
    if (!m_aacEncoder)
        return -1;
    QIV_LOG_INFO(" buffsize=%zu, nInputSamples= %zu", in.size(), in.size() / sizeof(int16_t));
    m_aacEncoder->Put(in);
    const int length = TakeAacFrame(out, outLen);
    QIV_LOG_INFO(" out??????  = %d %zu", length, m_aacEncoder->MaxOutputBytes());
    return length;
}

int AudioCodec::EncodeAdpcm(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen)
{
    // The caller's buffer must hold a quarter of the input; m_outCapacity is consulted only when
    // decoding.
    m_adpcm.Encode(in, out);
    *outLen = static_cast<unsigned>(in.size() / kAdpcmRatio);
    return 1;
}

int AudioCodec::FlushEncoder(unsigned char* out, unsigned* outLen)
{
    // Only the AAC encoder can be flushed; for other kinds this gives 0, as when no frame is left.
    if (!m_aacEncoder || !out || !outLen)
        return 0;
    m_aacEncoder->Finish();
    return TakeAacFrame(out, outLen);
}

int AudioCodec::TakeAacFrame(uint8_t* out, unsigned* outLen)
{
    const auto frame = m_aacEncoder->Next();
    const size_t headerSize = m_writeAdts ? Qiv::Media::kAdtsHeaderSize : 0;
    // The frame goes behind the room for its header. With ADTS, a frame of 200 bytes lands at out
    // + 7 and *outLen ends as 207.
    if (!Deliver(frame, out + headerSize, outLen))
        return 0;
    if (m_writeAdts)
        std::ranges::copy(Qiv::Media::MakeAdtsHeader(m_aacEncoder->Config(), frame.size()), out);
    *outLen += static_cast<unsigned>(headerSize);
    // ACODEC_AAC_LC reports the length, header included, where ACODEC_AAC reports just 1.
    return m_kind == ACODEC_AAC_LC ? static_cast<int>(*outLen) : 1;
}

int AudioCodec::InitDeocder(ACodecID id, unsigned outCapacity, int channels, int bitsPerCodedSample, int channelLayout)
{
    const bool selected = Select(id, outCapacity);
    switch (id) {
    case ACODEC_G711A:
    case ACODEC_G711U:
    case ACODEC_G726:
    case ACODEC_AAC:
        return selected ? CreateAudioDecoderInstance(channels, bitsPerCodedSample, channelLayout) : 0;
    case ACODEC_ADPCM:
        return selected ? CreateAdpcmInstance() : 0;
    default:
        return Unsupported(0);
    }
}

int AudioCodec::CreateAudioDecoderInstance(int channels, int bitsPerCodedSample, int channelLayout)
{
    // The bit rate is passed as 0 and the sample rate is fixed at 8000, since InitDeocder takes
    // neither from its caller.
    m_instance = AudioCodecInstance::OpenDecoder(
        kFfmpegIds[m_kind], {0, kCameraRate, channels, bitsPerCodedSample, channelLayout, m_decoderConfig});
    return m_instance ? 1 : OpenFailed();
}

int AudioCodec::GetDecodedChannels() const
{
    return m_instance ? m_instance->DecodedChannels() : 0;
}

int AudioCodec::decode(const unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen)
{
    // A null `out` is let through, because DecodeAudio accepts it.
    if (!in || !outLen)
        return -1;
    return m_kind == ACODEC_ADPCM ? DecodeAdpcm({in, inLen}, out, outLen) : DecodeAudio({in, inLen}, out, outLen);
}

int AudioCodec::DecodeAudio(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen)
{
    if (!m_instance || m_instance->IsEncoder())
        return -1;
    // Checked before decoding, so that a refused block never reaches the decoder: 160 bytes of
    // input need a capacity of 3200, however little they would decode to.
    if (m_outCapacity < in.size() * kWorstRatio)
        return NoRoomToDecode();
    const auto pcm = m_instance->Decode(in);
    // Comes after Decode, so a call without a buffer still feeds the decoder and only its PCM is
    // dropped.
    if (!out)
        return 0;
    // A few bytes of AAC can stand for a whole frame of silence.
    return pcm.size() <= m_outCapacity ? Deliver(pcm, out, outLen) : NoRoomToDecode();
}

int AudioCodec::DecodeAdpcm(std::span<const uint8_t> in, uint8_t* out, unsigned* outLen)
{
    if (!out || m_outCapacity < in.size() * kAdpcmRatio) {
        QIV_LOG_ERROR("the out buffer of adpcm-decoder is not enough!");
        return -1;
    }
    m_adpcm.Decode(in, out);
    *outLen = static_cast<unsigned>(in.size() * kAdpcmRatio);
    return 1;
}

void AudioCodec::FreeEncoder()
{
    // Handled here because FreeDecoder releases m_aacEncoder for ACODEC_AAC alone.
    if (m_kind == ACODEC_AAC_LC)
        m_aacEncoder.reset();
    else
        FreeDecoder();
}

// Kinds that go both ways are released alike, whichever way they were opened.
void AudioCodec::FreeDecoder()
{
    // Clearing the flag is enough to let Select accept another kind; the state is reset at the
    // next open.
    if (m_kind == ACODEC_ADPCM)
        m_adpcmOpen = false;
    else if (m_instance)
        m_instance.reset();
    else if (m_aacEncoder && m_kind == ACODEC_AAC)
        m_aacEncoder.reset();
    else
        QIV_LOG_ERROR("destory audio encoder,Free NULL pointer!");
}

void AudioCodec::InitResample()
{
    m_resampler = Qiv::Media::CResampler::Open();
}

int AudioCodec::Resampled(const char* in, int inLen, char* out)
{
    if (!m_resampler || !in || inLen < 0 || !out)
        return -1;
    // Convert is not told how much room `out` has, so the caller must provide enough for the whole
    // converted block.
    return m_resampler->Convert(Qiv::AsBytes(in, inLen), reinterpret_cast<uint8_t*>(out));
}

void AudioCodec::FreeResample()
{
    // From here on Resampled gives -1, until InitResample is called again.
    m_resampler.reset();
}
