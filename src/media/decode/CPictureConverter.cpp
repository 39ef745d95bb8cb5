/*
 * Converts pictures to another format or size with libswscale. ConvertPacked fills the caller's
 * memory without gaps between rows, while Convert fills a frame that the converter owns and uses
 * again. Both end in Scale, which keeps one scaler for as long as the shapes of source and target
 * stay the same; switching between two shapes builds a new one each time.
 */
#include "media/decode/CPictureConverter.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace Qiv::Media {

bool CPictureConverter::ConvertPacked(const AVFrame& source, AVPixelFormat format, uint8_t* target)
{
    // The vector code works on whole groups of pixels, and leaves out a last group that its row has no room for.
    constexpr int kPixelGroup = 16;
    // A width of 1920 is 120 whole groups and is written directly. 1080 is not a multiple of 16,
    // so it goes through a frame with padded rows, which are then copied without the padding.
    // Either way `target` must hold the whole picture at an alignment of 1.
    if (source.width % kPixelGroup != 0) {
        const AVFrame* padded = Convert(source, format, source.width, source.height);
        const int size = av_image_get_buffer_size(format, source.width, source.height, 1);
        return padded && av_image_copy_to_buffer(target, size, padded->data, padded->linesize, format, source.width,
                                                 source.height, 1) >= 0;
    }
    uint8_t* planes[4];
    int strides[4];
    return av_image_fill_arrays(planes, strides, target, format, source.width, source.height, 1) >= 0 &&
           Scale(source, ShapeOf(format, source.width, source.height), planes, strides);
}

// The frame returned belongs to the converter. The next Convert overwrites or frees it, and so may
// ConvertPacked, which calls Convert for some widths.
const AVFrame* CPictureConverter::Convert(const AVFrame& source, AVPixelFormat format, int width, int height)
{
    if (!m_frame || m_frame->format != format || m_frame->width != width || m_frame->height != height) {
        FfmpegPtr<AVFrame> frame(av_frame_alloc());
        if (!frame)
            return nullptr;
        frame->format = format;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), kAlignment) < 0)
            return nullptr;
        // The old frame is replaced only once the new one has its buffer.
        m_frame = std::move(frame);
    }
    return Scale(source, ShapeOf(format, width, height), m_frame->data, m_frame->linesize) ? m_frame.get() : nullptr;
}

// The "J" formats are the plain ones at full range, and the scaler wants to be told so.
CPictureConverter::Shape CPictureConverter::ShapeOf(int format, int width, int height, bool fullRange)
{
    constexpr std::pair<AVPixelFormat, AVPixelFormat> kPlainFormats[] = {{AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
                                                                         {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                                                         {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                                                         {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                                                                         {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}};
    for (const auto& [full, plain] : kPlainFormats) {
        // Such a format counts as full range whatever the caller passed.
        if (format == full)
            return {plain, width, height, true};
    }
    return {format, width, height, fullRange};
}

FfmpegPtr<SwsContext> CPictureConverter::MakeScaler(Shape from, Shape to)
{
    FfmpegPtr<SwsContext> scaler(sws_alloc_context());
    if (!scaler)
        return nullptr;
    // The short cut to 16-bit colour leaves the pixels behind a row's last group of eight unwritten. Asking for
    // accurate rounding avoids it.
    const int flags = SWS_FAST_BILINEAR | (to.width % 8 != 0 ? SWS_ACCURATE_RND : 0);
    // All of these must be set before sws_init_context, which builds the scaler from them. A
    // target 1366 wide leaves 6 pixels over after its groups of eight, and so gets accurate
    // rounding.
    const std::pair<const char*, int> options[] = {
        {"src_format", from.format},   {"srcw", from.width},        {"srch", from.height},
        {"src_range", from.fullRange}, {"dst_format", to.format},   {"dstw", to.width},
        {"dsth", to.height},           {"dst_range", to.fullRange}, {"sws_flags", flags}};
    for (const auto& [name, value] : options) {
        if (av_opt_set_int(scaler.get(), name, value, 0) < 0)
            return nullptr;
    }
    if (sws_init_context(scaler.get(), nullptr, nullptr) < 0)
        return nullptr;
    return scaler;
}

bool CPictureConverter::Scale(const AVFrame& source, Shape target, uint8_t* const planes[], const int strides[])
{
    const Shape from = ShapeOf(source.format, source.width, source.height, source.color_range == AVCOL_RANGE_JPEG);
    // When no scaler could be made, the shapes are stored all the same, but the null pointer makes
    // the next call try again.
    if (!m_scaler || from != m_from || target != m_to) {
        m_scaler = MakeScaler(from, target);
        m_from = from;
        m_to = target;
    }
    // The source goes in as one slice from row 0, and the result is the number of rows written, so
    // 0 counts as a failure too.
    return m_scaler && sws_scale(m_scaler.get(), source.data, source.linesize, 0, source.height, planes, strides) > 0;
}

} // namespace Qiv::Media
