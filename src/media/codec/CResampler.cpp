/*
 * Open sets up one libswresample context, and Convert passes each block through it, so that the
 * filter's state carries over from one block to the next.
 */
#include "media/codec/CResampler.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <utility>

namespace Qiv::Media {
namespace {

constexpr int kInputRate = 8000;
constexpr int kOutputRate = 44100;
constexpr int kFilterLength = 16;
constexpr int kLog2Phases = 10;

} // namespace

std::unique_ptr<CResampler> CResampler::Open()
{
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, kOutputRate, &mono, AV_SAMPLE_FMT_S16, kInputRate, 0,
                            nullptr) < 0)
        return nullptr;
    auto resampler = std::make_unique<CResampler>();
    resampler->m_context.reset(context);

    // The options take effect in swr_init, so they must be set before it.
    av_opt_set_int(context, "filter_size", kFilterLength, 0);
    av_opt_set_int(context, "phase_shift", kLog2Phases, 0);
    av_opt_set_int(context, "linear_interp", 0, 0);
    av_opt_set_double(context, "cutoff", 1.0, 0);
    return swr_init(context) < 0 ? nullptr : std::move(resampler);
}

int CResampler::Convert(ByteView pcm, uint8_t* out)
{
    const auto samples = static_cast<int64_t>(pcm.size() / sizeof(int16_t));
    // Rounded up: 160 samples give room for 882, and 161, at 887.5, for 888.
    const int64_t room = (samples * kOutputRate + kInputRate - 1) / kInputRate;
    // The output is the longer of the two, so this check covers the narrowing of both counts
    // below.
    if (!std::in_range<int>(room))
        return -1;
    const uint8_t* in = pcm.data();
    // Any error code of FFmpeg's becomes -1.
    return std::max(swr_convert(m_context.get(), &out, static_cast<int>(room), &in, static_cast<int>(samples)), -1);
}

} // namespace Qiv::Media
