#include "media/codec/G726.h"

#include "media/codec/CG726Decoder.h"

#include <algorithm>

// Each call gets a coder of its own, since it may come from any thread. A stream's blocks go through CG726Decoder.

namespace {

// The caller cannot be told of a failure, so it gets zeros, never stale bytes.
void Deliver(std::span<const uint8_t> result, char* out, size_t size)
{
    if (result.size() == size)
        std::ranges::copy(result, out);
    else
        std::fill_n(out, size, 0);
}

} // namespace

void g726_Encode(const void* pcm, char* out)
{
    if (!pcm || !out)
        return;
    const auto encoder = AudioCodecInstance::OpenEncoder(AV_CODEC_ID_ADPCM_G726, kG726Format);
    const std::span in(static_cast<const uint8_t*>(pcm), kG726PcmBytes);
    Deliver(encoder ? encoder->Encode(in) : std::span<const uint8_t>(), out, kG726BlockBytes);
}

void g726_Decode(const char* in, char* pcm)
{
    if (!in || !pcm)
        return;
    const auto decoder = AudioCodecInstance::OpenDecoder(AV_CODEC_ID_ADPCM_G726, kG726Format);
    const std::span codes(reinterpret_cast<const uint8_t*>(in), kG726BlockBytes);
    Deliver(decoder ? decoder->Decode(codes) : std::span<const uint8_t>(), pcm, kG726PcmBytes);
}
