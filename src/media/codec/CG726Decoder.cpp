#include "media/codec/CG726Decoder.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

std::unique_ptr<AudioCodecInstance> OpenDecoder()
{
    return AudioCodecInstance::OpenDecoder(AV_CODEC_ID_ADPCM_G726, kG726Format);
}

std::vector<uint8_t> Decoded(AudioCodecInstance& decoder, std::span<const uint8_t> codes)
{
    const auto pcm = decoder.Decode(codes);
    return {pcm.begin(), pcm.end()};
}

// Whether a flushed decoder gives what a fresh one does, with this FFmpeg. Asked once a process, on a block whose
// sound depends on the state that the block before left: a flush that kept any of that state shows in it.
bool FlushStartsAfresh()
{
    static const bool afresh = [] {
        std::array<uint8_t, kG726BlockBytes> first, second;
        uint32_t noise = 12345;
        for (auto* block : {&first, &second})
            std::ranges::generate(*block,
                                  [&] { return static_cast<uint8_t>((noise = noise * 1103515245 + 12345) >> 16); });
        const auto used = OpenDecoder();
        const auto flushed = OpenDecoder();
        const auto fresh = OpenDecoder();
        if (!used || !flushed || !fresh)
            return false;
        const std::vector<uint8_t> expected = Decoded(*fresh, second);
        Decoded(*used, first);
        Decoded(*flushed, first);
        flushed->Flush();
        const bool dependsOnState = Decoded(*used, second) != expected;
        return expected.size() == kG726PcmBytes && dependsOnState && Decoded(*flushed, second) == expected;
    }();
    return afresh;
}

} // namespace

void CG726Decoder::Decode(const char* in, char* pcm)
{
    // Each block is coded from a fresh state. Where FFmpeg's flush leaves part of the decoder's state behind, as 5.1's
    // does, each block gets a decoder opened for it: FFmpeg has no other way to a fresh state.
    if (m_decoder && FlushStartsAfresh())
        m_decoder->Flush();
    else
        m_decoder.reset();
    if (!m_decoder) {
        m_decoder = OpenDecoder();
        m_opened += m_decoder != nullptr;
    }

    const std::span codes(reinterpret_cast<const uint8_t*>(in), kG726BlockBytes);
    const auto result = m_decoder ? m_decoder->Decode(codes) : std::span<const uint8_t>();
    if (result.size() == kG726PcmBytes)
        std::ranges::copy(result, pcm);
    else
        std::fill_n(pcm, kG726PcmBytes, 0);
}
