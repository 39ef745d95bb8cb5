/*
 * Turns compressed frames into pictures in the caller's pixel format, and the last picture into a
 * JPEG on demand. A decode call takes the lock, feeds the frame to FFmpeg, keeps the picture that
 * comes out and, where pixels are wanted, converts it into a block the manager owns. Captures
 * start from the kept picture, not from that block, and hold the lock only while they take a
 * reference to it. A frame's number goes through FFmpeg as its time stamp, which matches a picture
 * to its frame when pictures are held back.
 */
#include "media/decode/DecoderManager.h"

#include "base/CQivLog.h"
#include "media/Ffmpeg.h"
#include "media/decode/CPictureConverter.h"
#include "media/decode/Jpeg.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace Qiv::Media;

namespace {

constexpr size_t kMaxPathLength = 259;

constexpr std::array kDecoders = {AV_CODEC_ID_MJPEG, AV_CODEC_ID_H264, AV_CODEC_ID_HEVC};

// By QIVDECFMT.
constexpr std::array kPixelFormats = {
    AV_PIX_FMT_NONE,     AV_PIX_FMT_ARGB,    AV_PIX_FMT_RGBA,     AV_PIX_FMT_ABGR,     AV_PIX_FMT_BGRA,
    AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24,   AV_PIX_FMT_RGB565BE, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGR565BE,
    AV_PIX_FMT_BGR565LE, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422,  AV_PIX_FMT_UYVY422};

AVPixelFormat PixelFormatOf(QIVDECFMT fmt)
{
    // A negative value becomes a huge index here, so one comparison rejects both ends. The table
    // must keep the order of QIVDECFMT, as the value itself is the index.
    const auto index = static_cast<size_t>(fmt);
    return index < kPixelFormats.size() ? kPixelFormats[index] : AV_PIX_FMT_NONE;
}

void Store(unsigned* out, int value)
{
    if (out)
        *out = static_cast<unsigned>(value);
}

bool WritePictureFile(const char* path, Qiv::ByteView jpeg)
{
    std::FILE* file = std::fopen(path, "w+be");
    if (!file) {
        QIV_LOG_ERROR("the path of picture is error when captured,file opened error");
        return false;
    }
    const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}

} // namespace

struct DecoderInstance {
    bool Open(AVCodecID id, int threads)
    {
        const AVCodec* decoder = avcodec_find_decoder(id);
        context.reset(avcodec_alloc_context3(decoder));
        if (!decoder || !context || !packet || !incoming || !picture)
            return false;
        Silence(*context);
        if (threads > 1) {
            QIV_LOG_INFO("Decoder use %d threads!!", threads);
            context->thread_count = threads;
            // Frame threads work on several frames at once, so pictures come out later: with 4
            // threads, up to 3 frames later than with one.
            context->thread_type = FF_THREAD_FRAME;
        }
        return avcodec_open2(context.get(), decoder, nullptr) >= 0;
    }

    // True when a picture came out. A damaged frame just gives none.
    bool Decode(const unsigned char* data, unsigned size)
    {
        if (!data || size == 0 || size > INT_MAX)
            return false;
        // A drained decoder takes no more packets until it is flushed. The flush also drops its
        // reference pictures, which is why a key frame must follow.
        if (std::exchange(draining, false))
            avcodec_flush_buffers(context.get());
        // FFmpeg copies a packet that it does not own, and pads the copy.
        packet->data = const_cast<unsigned char*>(data);
        packet->size = static_cast<int>(size);
        packet->pts = ++frames;
        bool received = false;
        // EAGAIN means that the decoder wants a picture taken out before it accepts more, so one
        // is received and the same packet is sent again. If several come out, the last one stays
        // in `picture`. Any other error ends the loop, and the call then reports whether a picture
        // is there anyway.
        while (avcodec_send_packet(context.get(), packet.get()) == AVERROR(EAGAIN) && Receive())
            received = true;
        return received || Receive();
    }

    bool Drain()
    {
        // The null packet that starts the drain is sent once; each call then takes one more
        // picture, until FFmpeg has none left and Receive fails.
        if (!std::exchange(draining, true))
            avcodec_send_packet(context.get(), nullptr);
        return Receive();
    }

    // A failed receive empties its frame, so the last picture is kept in another.
    bool Receive()
    {
        if (avcodec_receive_frame(context.get(), incoming.get()) < 0)
            return false;
        std::swap(picture, incoming);
        av_frame_unref(incoming.get());
        return true;
    }

    FfmpegPtr<AVCodecContext> context;
    FfmpegPtr<AVPacket> packet{av_packet_alloc()};
    FfmpegPtr<AVFrame> incoming{av_frame_alloc()};
    FfmpegPtr<AVFrame> picture{av_frame_alloc()};
    CPictureConverter converter;
    int64_t frames = 0; // Taken so far. A frame's number travels with it as its time stamp.
    bool draining = false;
};

DecoderManager::DecoderManager() = default;

DecoderManager::~DecoderManager() = default;

DecoderInstance* DecoderManager::CreateDecoderInstance(VCodecID id, unsigned headerRoom, int threads)
{
    const std::lock_guard lock(m_mutex);
    return m_instance && m_codec == id ? nullptr : Open(id, headerRoom, threads);
}

DecoderInstance* DecoderManager::RecreateDecoderInstance(VCodecID id, unsigned headerRoom, int threads)
{
    const std::lock_guard lock(m_mutex);
    return Open(id, headerRoom, threads);
}

int DecoderManager::DestroyDecoderInstance()
{
    const std::lock_guard lock(m_mutex);
    if (!m_instance) {
        QIV_LOG_ERROR("Failed to call DestroyDecoderInstance(),null pointer");
        return -1;
    }
    m_instance.reset();
    m_block = Qiv::Bytes();
    return 0;
}

DecoderInstance* DecoderManager::Open(VCodecID id, unsigned headerRoom, int threads)
{
    // The old decoder goes before anything can fail, so after a failure there is none and decoding
    // returns -1. m_block is left alone, which keeps the last picture handed out readable.
    m_instance.reset();
    m_codec = id;
    m_headerRoom = headerRoom;
    if (static_cast<size_t>(id) >= kDecoders.size())
        return nullptr;

    auto instance = std::make_unique<DecoderInstance>();
    if (!instance->Open(kDecoders[static_cast<size_t>(id)], threads)) {
        QIV_LOG_ERROR("Failed to call avcodec_open2()");
        return nullptr;
    }
    m_instance = std::move(instance);
    return m_instance.get();
}

bool DecoderManager::CanDecodeTo(QIVDECFMT fmt) const
{
    if (!m_instance)
        return false;
    if (PixelFormatOf(fmt) == AV_PIX_FMT_NONE) {
        QIV_LOG_ERROR("Failed to call DecoderVideo(),unsupport pix_format");
        return false;
    }
    return true;
}

int DecoderManager::DecoderVideo(const unsigned char* in, unsigned inLen, unsigned char** outPic, unsigned* outLen,
                                 unsigned* outWidth, unsigned* outHeight, QIVDECFMT fmt)
{
    const std::lock_guard lock(m_mutex);
    if (!CanDecodeTo(fmt) || !outPic)
        return -1;
    return m_instance->Decode(in, inLen) ? HandOut(outPic, outLen, outWidth, outHeight, fmt) : 0;
}

int DecoderManager::DecoderVideo2(const unsigned char* in, unsigned inLen, unsigned* outWidth, unsigned* outHeight,
                                  QIVDECFMT fmt)
{
    const std::lock_guard lock(m_mutex);
    if (!CanDecodeTo(fmt))
        return -1;
    // Captures start from the decoder's own picture, so nobody would see a conversion.
    if (!m_instance->Decode(in, inLen))
        return 0;
    Store(outWidth, m_instance->picture->width);
    Store(outHeight, m_instance->picture->height);
    return 1;
}

int DecoderManager::DrainVideo(unsigned char** outPic, unsigned* outLen, unsigned* outWidth, unsigned* outHeight,
                               QIVDECFMT fmt)
{
    const std::lock_guard lock(m_mutex);
    if (!CanDecodeTo(fmt) || !outPic)
        return -1;
    return m_instance->Drain() ? HandOut(outPic, outLen, outWidth, outHeight, fmt) : 0;
}

unsigned DecoderManager::PictureAge()
{
    const std::lock_guard lock(m_mutex);
    // Frames are numbered from 1 and an empty AVFrame has a negative time stamp, so before the
    // first picture the age is 0. With 10 frames taken and picture 8 out, it is 2.
    return m_instance && m_instance->picture->pts > 0 ? m_instance->frames - m_instance->picture->pts : 0;
}

int DecoderManager::HandOut(unsigned char** outPic, unsigned* outLen, unsigned* outWidth, unsigned* outHeight,
                            QIVDECFMT fmt)
{
    const AVFrame& picture = *m_instance->picture;
    const AVPixelFormat format = PixelFormatOf(fmt);
    const int size = av_image_get_buffer_size(format, picture.width, picture.height, 1);
    if (size < 0)
        return -1;

    constexpr size_t kAlignment = CPictureConverter::kAlignment;
    try {
        // From the front: up to 63 bytes of slack, the header room, the pixels, and 64 bytes that
        // the scaler may write past the end. The slack is there because alignment moves the pixels
        // forward, and the header room moves along with them.
        m_block.resize(kAlignment + m_headerRoom + static_cast<size_t>(size) + kAlignment);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    uint8_t* pixels = m_block.data() + m_headerRoom;
    // Unsigned negation modulo 64 is the distance to the next aligned address: an address 40 past
    // a boundary moves by 24, an aligned one by 0.
    pixels += -reinterpret_cast<uintptr_t>(pixels) % kAlignment;
    if (!m_instance->converter.ConvertPacked(picture, format, pixels))
        return -1;

    *outPic = pixels - m_headerRoom;
    Store(outLen, size);
    Store(outWidth, picture.width);
    Store(outHeight, picture.height);
    return 1;
}

int DecoderManager::CaptureFrame(int srcWidth, int srcHeight, unsigned char* buf, int bufSize, const char* path,
                                 int dstWidth, int dstHeight)
{
    // A reference of our own keeps the picture alive, so that decoding goes on while it is encoded.
    FfmpegPtr<AVFrame> picture;
    if (const std::lock_guard lock(m_mutex); m_instance && m_instance->picture->width > 0)
        picture.reset(av_frame_clone(m_instance->picture.get()));
    if (!picture)
        return -1;

    if (dstWidth < 1 || dstHeight < 1) {
        const bool given = srcWidth > 0 && srcHeight > 0;
        dstWidth = given ? srcWidth : picture->width;
        dstHeight = given ? srcHeight : picture->height;
    }
    const FfmpegPtr<AVPacket> jpeg = EncodeJpeg(*picture, dstWidth, dstHeight);
    if (!jpeg)
        return -1;

    // The buffer and the file are independent. For a JPEG of 5000 bytes and a buffer of 4000, the
    // result is 0 without a path, but 5000 with one, once the file is written. A file that fails
    // gives -1 even if the buffer was filled.
    const bool fits = buf && bufSize >= jpeg->size;
    if (fits)
        std::copy_n(jpeg->data, jpeg->size, buf);
    if (path)
        return WritePictureFile(path, {jpeg->data, static_cast<size_t>(jpeg->size)}) ? jpeg->size : -1;
    return fits ? jpeg->size : 0;
}

int DecoderManager::SavePicture(const char* path)
{
    if (!path || std::strlen(path) > kMaxPathLength)
        return -1;
    return CaptureFrame(0, 0, nullptr, 0, path, 0, 0);
}

int DecoderManager::SavePicture2Buf(unsigned char* buf, int bufSize)
{
    return CapturePicture(buf, bufSize, 0, 0);
}

int DecoderManager::CapturePicture(unsigned char* buf, int bufSize, int dstWidth, int dstHeight)
{
    return CaptureFrame(0, 0, buf, bufSize, nullptr, dstWidth, dstHeight);
}
