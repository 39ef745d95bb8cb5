/*
 * Makes a JPEG with an MJPEG encoder that is opened for a single picture and closed again with the
 * call, so calls share nothing. The picture is converted first only when its format or size is not
 * what the encoder was opened for.
 */
#include "media/decode/Jpeg.h"

#include "base/CQivLog.h"
#include "media/decode/CPictureConverter.h"

namespace Qiv::Media {
namespace {

FfmpegPtr<AVCodecContext> OpenEncoder(AVPixelFormat format, int width, int height)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!encoder) {
        QIV_LOG_ERROR("Failed to call avcodec_find_encoder(AV_CODEC_ID_MJPEG)");
        return nullptr;
    }
    FfmpegPtr<AVCodecContext> context(avcodec_alloc_context3(encoder));
    if (!context) {
        QIV_LOG_ERROR("Failed to call avcodec_alloc_context3(pCodec)");
        return nullptr;
    }
    context->pix_fmt = format;
    context->width = width;
    context->height = height;
    context->time_base = {1, 25};
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) {
        QIV_LOG_ERROR("Failed to call avcodec_open2()");
        return nullptr;
    }
    return context;
}

} // namespace

FfmpegPtr<AVPacket> EncodeJpeg(const AVFrame& picture, int width, int height)
{
    // A full-range 4:2:2 picture keeps its chroma resolution; anything else is brought to
    // full-range 4:2:0.
    const AVPixelFormat format = picture.format == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUVJ420P;
    const FfmpegPtr<AVCodecContext> context = OpenEncoder(format, width, height);
    if (!context)
        return nullptr;

    CPictureConverter converter;
    const bool ready = picture.format == format && picture.width == width && picture.height == height;
    const AVFrame* input = ready ? &picture : converter.Convert(picture, format, width, height);
    FfmpegPtr<AVPacket> jpeg(av_packet_alloc());
    // MJPEG codes each picture by itself, so the packet is ready after one frame, with no need to
    // flush the encoder.
    if (!input || !jpeg || avcodec_send_frame(context.get(), input) < 0 ||
        avcodec_receive_packet(context.get(), jpeg.get()) < 0)
        return nullptr;
    return jpeg;
}

} // namespace Qiv::Media
