#pragma once

#include "media/Ffmpeg.h"

#include <memory>
#include <span>
#include <vector>

// One open FFmpeg audio encoder or decoder. PCM is 16-bit and interleaved, in host byte order. What Encode and
// Decode give is valid until the next call, and is empty when the coder made nothing of the input.
class AudioCodecInstance {
public:
    struct Format {
        int bitRate = 0;
        int sampleRate = 0;
        int channels = 0;
        int bitsPerCodedSample = 0;
        int channelLayout = 0;                // FFmpeg's mask; 0 for the usual layout of `channels`.
        std::span<const uint8_t> config = {}; // What a container says of the stream, for a decoder.
    };

    // Null when FFmpeg lacks the codec or refuses the format.
    static std::unique_ptr<AudioCodecInstance> OpenEncoder(AVCodecID id, const Format& format);
    static std::unique_ptr<AudioCodecInstance> OpenDecoder(AVCodecID id, const Format& format);

    bool IsEncoder() const { return av_codec_is_encoder(m_context->codec); }
    // Of what Decode gave last.
    int DecodedChannels() const { return m_decodedChannels; }
    // The PCM bytes of one encoder frame; 0 when any number will do.
    int FrameBytes() const;

    // Drops what the coder holds back (avcodec_flush_buffers). Not every coder then starts afresh.
    void Flush() { avcodec_flush_buffers(m_context.get()); }

    // A frame shorter than FrameBytes ends the stream.
    std::span<const uint8_t> Encode(std::span<const uint8_t> pcm);
    std::span<const uint8_t> Decode(std::span<const uint8_t> packet);

private:
    static std::unique_ptr<AudioCodecInstance> Open(const AVCodec* codec, const Format& format);
    int Channels() const { return m_context->ch_layout.nb_channels; }
    void AppendFrame();

    Qiv::Media::FfmpegPtr<AVCodecContext> m_context;
    Qiv::Media::FfmpegPtr<AVFrame> m_frame{av_frame_alloc()};
    Qiv::Media::FfmpegPtr<AVPacket> m_packet{av_packet_alloc()};
    std::vector<uint8_t> m_pcm;
    int m_decodedChannels = 0;
};
