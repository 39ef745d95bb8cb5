#include "media/codec/CG726Decoder.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

std::unique_ptr<AudioCodecInstance> OpenRewindable()
{
    AudioCodecInstance::Format format = kG726Format;
    format.rewindable = true;
    return AudioCodecInstance::OpenDecoder(AV_CODEC_ID_ADPCM_G726, format);
}

// Whether a rewound decoder gives what a fresh one does, with this FFmpeg. Asked once a process, since the state that
// a rewind restores is FFmpeg's own business.
bool RewindingWorks()
{
    static const bool works = [] {
        std::array<uint8_t, kG726BlockBytes> first, second;
        uint32_t noise = 12345;
        for (auto* block : {&first, &second})
            std::ranges::generate(*block,
                                  [&] { return static_cast<uint8_t>((noise = noise * 1103515245 + 12345) >> 16); });
        const auto reused = OpenRewindable();
        const auto fresh = OpenRewindable();
        if (!reused || !fresh || reused->Decode(first).size() != kG726PcmBytes || !reused->Rewind())
            return false;
        const auto rewound = reused->Decode(second);
        const std::vector<uint8_t> expected(rewound.begin(), rewound.end());
        return std::ranges::equal(expected, fresh->Decode(second)) && expected.size() == kG726PcmBytes;
    }();
    return works;
}

} // namespace

void CG726Decoder::Decode(const char* in, char* pcm)
{
    // avcodec_flush_buffers leaves part of a G.726 decoder's state as it was. Where a rewind cannot make up for
    // that, each block gets a decoder of its own.
    if (m_used && !(RewindingWorks() && m_decoder && m_decoder->Rewind()))
        m_decoder.reset();
    if (!m_decoder) {
        m_decoder = OpenRewindable();
        m_opened += m_decoder != nullptr;
    }
    m_used = true;

    const std::span codes(reinterpret_cast<const uint8_t*>(in), kG726BlockBytes);
    const auto result = m_decoder ? m_decoder->Decode(codes) : std::span<const uint8_t>();
    if (result.size() == kG726PcmBytes)
        std::ranges::copy(result, pcm);
    else
        std::fill_n(pcm, kG726PcmBytes, 0);
}
