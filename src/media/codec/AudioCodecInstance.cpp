#include "media/codec/AudioCodecInstance.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSampleBytes = sizeof(int16_t);
constexpr int kMaxChannels = 8;
constexpr int kMaxFloatChannels = 2;

int16_t ToInteger(float sample)
{
    return std::isnan(sample) ? int16_t{0} : static_cast<int16_t>(std::clamp(sample, -1.0F, 1.0F) * 32767.0);
}

bool SetConfig(AVCodecContext& context, std::span<const uint8_t> config)
{
    if (config.empty())
        return true;
    context.extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context.extradata)
        return false;
    std::ranges::copy(config, context.extradata);
    context.extradata_size = static_cast<int>(config.size());
    return true;
}

} // namespace

std::unique_ptr<AudioCodecInstance> AudioCodecInstance::OpenEncoder(AVCodecID id, const Format& format)
{
    return Open(avcodec_find_encoder(id), format);
}

std::unique_ptr<AudioCodecInstance> AudioCodecInstance::OpenDecoder(AVCodecID id, const Format& format)
{
    return Open(avcodec_find_decoder(id), format);
}

std::unique_ptr<AudioCodecInstance> AudioCodecInstance::Open(const AVCodec* codec, const Format& format)
{
    if (!codec || format.channels < 1 || format.channels > kMaxChannels)
        return nullptr;
    auto instance = std::make_unique<AudioCodecInstance>();
    instance->m_context.reset(avcodec_alloc_context3(codec));
    if (!instance->m_context || !instance->m_frame || !instance->m_packet)
        return nullptr;

    AVCodecContext& context = *instance->m_context;
    context.bit_rate = format.bitRate;
    context.sample_rate = format.sampleRate;
    context.bits_per_coded_sample = format.bitsPerCodedSample;
    context.sample_fmt = AV_SAMPLE_FMT_S16;
    const auto mask = static_cast<unsigned>(format.channelLayout);
    if (std::popcount(mask) == format.channels)
        av_channel_layout_from_mask(&context.ch_layout, mask);
    else
        av_channel_layout_default(&context.ch_layout, format.channels);

    if (!SetConfig(context, format.config) || avcodec_open2(&context, codec, nullptr) < 0)
        return nullptr;
    return instance;
}

int AudioCodecInstance::FrameBytes() const
{
    return m_context->frame_size * Channels() * kSampleBytes;
}

std::span<const uint8_t> AudioCodecInstance::Encode(std::span<const uint8_t> pcm)
{
    AVFrame& frame = *m_frame;
    const auto bytesPerSample = static_cast<size_t>(Channels() * kSampleBytes);
    av_frame_unref(&frame);
    frame.format = AV_SAMPLE_FMT_S16;
    frame.nb_samples = static_cast<int>(pcm.size() / bytesPerSample);
    if (av_channel_layout_copy(&frame.ch_layout, &m_context->ch_layout) < 0 || av_frame_get_buffer(&frame, 0) < 0)
        return {};
    std::memcpy(frame.data[0], pcm.data(), pcm.size() - pcm.size() % bytesPerSample);

    if (avcodec_send_frame(m_context.get(), &frame) < 0 || avcodec_receive_packet(m_context.get(), m_packet.get()) < 0)
        return {};
    return {m_packet->data, static_cast<size_t>(m_packet->size)};
}

std::span<const uint8_t> AudioCodecInstance::Decode(std::span<const uint8_t> packet)
{
    // An empty packet would end the stream for good.
    if (packet.empty() || packet.size() > INT_MAX)
        return {};
    // FFmpeg pads a copy of a packet that it does not own, so it never reads past the caller's bytes.
    m_packet->data = const_cast<uint8_t*>(packet.data());
    m_packet->size = static_cast<int>(packet.size());
    avcodec_send_packet(m_context.get(), m_packet.get());

    m_pcm.clear();
    while (avcodec_receive_frame(m_context.get(), m_frame.get()) == 0)
        AppendFrame();
    return m_pcm;
}

void AudioCodecInstance::AppendFrame()
{
    const AVFrame& frame = *m_frame;
    const int channels = frame.ch_layout.nb_channels;
    if (frame.format == AV_SAMPLE_FMT_S16) {
        m_decodedChannels = channels;
        m_pcm.insert(m_pcm.end(), frame.data[0], frame.data[0] + frame.nb_samples * channels * kSampleBytes);
    } else if (frame.format == AV_SAMPLE_FMT_FLTP) {
        const int planes = std::min(channels, kMaxFloatChannels);
        m_decodedChannels = planes;
        size_t at = m_pcm.size();
        m_pcm.resize(at + static_cast<size_t>(frame.nb_samples * planes * kSampleBytes));
        for (int i = 0; i < frame.nb_samples; ++i) {
            for (int plane = 0; plane < planes; ++plane, at += kSampleBytes) {
                const int16_t sample = ToInteger(reinterpret_cast<const float*>(frame.data[plane])[i]);
                std::memcpy(&m_pcm[at], &sample, sizeof sample);
            }
        }
    }
}
