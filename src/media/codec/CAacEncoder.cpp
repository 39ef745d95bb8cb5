#include "media/codec/CAacEncoder.h"

#include "media/Ffmpeg.h"

#include <algorithm>
#include <cstring>

namespace Qiv::Media {
namespace {

constexpr int kMaxChannels = 8;
// AAC allows 6144 bits a frame, but FFmpeg's encoder goes past that when sound follows silence, which filled its bit
// reservoir. This is the room it asks for.
constexpr size_t kMaxBytesPerChannel = 8192;
constexpr float kFullScale = 32768.0F;

// FFmpeg's AAC encoder takes planar float only.
void Deinterleave(ByteView pcm, AVFrame& frame)
{
    const uint8_t* in = pcm.data();
    for (int i = 0; i < frame.nb_samples; ++i) {
        for (int channel = 0; channel < frame.ch_layout.nb_channels; ++channel, in += sizeof(int16_t)) {
            int16_t sample = 0;
            std::memcpy(&sample, in, sizeof sample);
            reinterpret_cast<float*>(frame.data[channel])[i] = static_cast<float>(sample) / kFullScale;
        }
    }
}

} // namespace

struct CAacEncoder::Codec {
    FfmpegPtr<AVCodecContext> context;
    FfmpegPtr<AVFrame> frame{av_frame_alloc()};
    FfmpegPtr<AVPacket> packet{av_packet_alloc()};
};

std::unique_ptr<CAacEncoder> CAacEncoder::Open(int sampleRate, int channels, int bitRate)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac || sampleRate <= 0 || channels < 1 || channels > kMaxChannels)
        return nullptr;
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(aac));
    if (!codec->context || !codec->frame || !codec->packet)
        return nullptr;

    AVCodecContext& context = *codec->context;
    Silence(context);
    context.profile = FF_PROFILE_AAC_LOW;
    context.sample_fmt = AV_SAMPLE_FMT_FLTP;
    context.sample_rate = sampleRate;
    context.bit_rate = bitRate;
    av_channel_layout_default(&context.ch_layout, channels);
    if (avcodec_open2(&context, aac, nullptr) < 0 || context.extradata_size < static_cast<int>(sizeof(AacConfig)))
        return nullptr;

    AVFrame& frame = *codec->frame;
    frame.format = context.sample_fmt;
    frame.nb_samples = kAacFrameSamples;
    frame.pts = 0;
    if (av_channel_layout_copy(&frame.ch_layout, &context.ch_layout) < 0 || av_frame_get_buffer(&frame, 0) < 0)
        return nullptr;
    return std::unique_ptr<CAacEncoder>(new CAacEncoder(std::move(codec)));
}

CAacEncoder::CAacEncoder(std::unique_ptr<Codec> codec) : m_codec(std::move(codec)) {}

CAacEncoder::~CAacEncoder() = default;

AacConfig CAacEncoder::Config() const
{
    // The three bytes that follow only say that there is no SBR.
    return {m_codec->context->extradata[0], m_codec->context->extradata[1]};
}

size_t CAacEncoder::FrameBytes() const
{
    return kAacFrameSamples * sizeof(int16_t) * static_cast<size_t>(m_codec->context->ch_layout.nb_channels);
}

size_t CAacEncoder::MaxOutputBytes() const
{
    return kMaxBytesPerChannel * static_cast<size_t>(m_codec->context->ch_layout.nb_channels);
}

void CAacEncoder::Put(ByteView pcm)
{
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(m_consumed));
    m_consumed = 0;
    m_pcm.insert(m_pcm.end(), pcm.begin(), pcm.end());
}

ByteView CAacEncoder::Next()
{
    AVPacket& packet = *m_codec->packet;
    for (;;) {
        const int result = avcodec_receive_packet(m_codec->context.get(), &packet);
        if (result == 0)
            return {packet.data, static_cast<size_t>(packet.size)};
        if (result != AVERROR(EAGAIN) || !Feed())
            return {};
    }
}

// Gives the encoder one frame of PCM, or the end of the stream. False when there is nothing to give.
bool CAacEncoder::Feed()
{
    const size_t size = std::min(m_pcm.size() - m_consumed, FrameBytes());
    if (size < FrameBytes() && !m_finishing)
        return false;
    const int samples = static_cast<int>(size * kAacFrameSamples / FrameBytes());
    if (samples == 0)
        return avcodec_send_frame(m_codec->context.get(), nullptr) == 0;

    AVFrame& frame = *m_codec->frame;
    if (av_frame_make_writable(&frame) < 0)
        return false;
    frame.nb_samples = samples;
    Deinterleave(std::span(m_pcm).subspan(m_consumed, size), frame);
    m_consumed += size;
    const bool taken = avcodec_send_frame(m_codec->context.get(), &frame) == 0;
    frame.pts += samples;
    return taken;
}

} // namespace Qiv::Media
