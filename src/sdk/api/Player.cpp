// The exports that need no device: the decoder, the picture scaler, the MP4 player and the TS converter.
#include "qiv/player.h"

#include "media/decode/CMP4Decoder.h"
#include "media/decode/CRecordDecoder.h"
#include "media/ts/CTSConverter.h"
#include "sdk/api/Call.h"

extern "C" {
#include <libavutil/base64.h>
}

using namespace QivSdk;
using Qiv::Media::CRecordDecoder;

struct QivDecoder {
    uint32_t codec = QIVCODEC_NONE;
    std::mutex mutex;
    CRecordDecoder records;
};

struct QivPlayer : Model::CMP4Decoder {};

static_assert(QIVPLAYER_AUDIO_RECORD_SIZE == sizeof(QIVDEC_DATA) + QivPlayer::kMaxAudioBytes);

namespace {

// Logs the entry and runs `call`, unless the arguments are wrong.
template <class Call>
int Run(const char* name, bool argumentsFit, Call call) noexcept
{
    if (name)
        QIV_LOG_INFO("%s", name);
    return argumentsFit ? Guarded(QIVCMDRET_UNKNOWN, call) : QIVCMDRET_ARGS_ERROR;
}

unsigned char* Unsigned(char* bytes)
{
    return reinterpret_cast<unsigned char*>(bytes);
}

bool IsBuffer(const char* buffer, const int* length)
{
    return buffer && length && *length >= 0;
}

// `source` is a DecoderManager or a player.
template <class Source>
int Capture(Source& source, char* buffer, int* length, int width, int height)
{
    const int size = source.CapturePicture(Unsigned(buffer), *length, width, height);
    if (size <= 0)
        return size == 0 ? QIVCMDRET_BUFFER_TOO_SMALL : QIVCMDRET_FAILED;
    *length = size;
    return QIVCMDRET_OK;
}

// Replaces the `*length` bytes in a buffer of `size` by their base64 text.
int ToBase64(char* buffer, int size, int* length)
{
    const Qiv::Bytes bytes(buffer, buffer + *length);
    if (!av_base64_encode(buffer, size, bytes.data(), *length))
        return QIVCMDRET_BUFFER_TOO_SMALL;
    *length = AV_BASE64_SIZE(*length) - 1;
    return QIVCMDRET_OK;
}

// The reader counts the data of a picture or a sound; we count the record.
int WithHeader(int length)
{
    return length > 0 ? length + static_cast<int>(sizeof(QIVDEC_DATA)) : length;
}

} // namespace

QivDecoder* QIV_CreateDecoder(QIVDEV_TYPE type)
{
    constexpr uint32_t kCodecs[] = {QIVCODEC_H264, QIVCODEC_H265, QIVCODEC_MJPEG}; // By QIVDEV_TYPE.
    QIV_LOG_INFO("%s type=%d", __func__, type);
    return type >= 0 && type < std::ssize(kCodecs) ? new (std::nothrow) QivDecoder{kCodecs[type]} : nullptr;
}

void QIV_ReleaseDecoder(QivDecoder* decoder)
{
    QIV_LOG_INFO("%s", __func__);
    delete decoder;
}

int QIV_Decode(QivDecoder* decoder, const char* data, int length, char** record, int* recordLength, QIVDECFMT format)
{
    const bool fit =
        decoder && data && length >= 0 && record && recordLength && CRecordDecoder::IsPictureFormat(format);
    return Run(kUnlogged, fit, [&] {
        std::lock_guard lock(decoder->mutex);
        const auto picture = decoder->records.Decode({{.codec = decoder->codec}, Qiv::AsBytes(data, length)}, format);
        *record = reinterpret_cast<char*>(picture.data());
        *recordLength = static_cast<int>(picture.size());
        return picture.empty() ? QIVCMDRET_FAILED : QIVCMDRET_OK;
    });
}

int QIV_CapturePicture(QivDecoder* decoder, char* buffer, int* length, int width, int height)
{
    return Run(__func__, decoder && IsBuffer(buffer, length),
               [&] { return Capture(decoder->records.Manager(), buffer, length, width, height); });
}

int ScalePicture(const char* data, int dataLength, QIVDECFMT conversion, char* buffer, int* length, int width,
                 int height)
{
    const bool known = conversion >= QIVDECFMT_H264_TO_JPEG && conversion <= QIVDECFMT_H264_TO_BASE64;
    return Run(__func__, known && data && dataLength >= 0 && IsBuffer(buffer, length), [&] {
        const bool fromH264 = conversion == QIVDECFMT_H264_TO_JPEG || conversion == QIVDECFMT_H264_TO_BASE64;
        const bool toText = conversion == QIVDECFMT_JPEG_TO_BASE64 || conversion == QIVDECFMT_H264_TO_BASE64;
        DecoderManager decoder;
        decoder.CreateDecoderInstance(fromH264 ? VCODEC_H264 : VCODEC_MJPEG, sizeof(QIVDEC_DATA), 1);
        const Qiv::ByteView frame = Qiv::AsBytes(data, dataLength);
        unsigned char* heldBack = nullptr;
        if (decoder.DecoderVideo2(frame.data(), frame.size(), nullptr, nullptr, QIVDECFMT_YUV420) == 0)
            decoder.DrainVideo(&heldBack, nullptr, nullptr, nullptr, QIVDECFMT_YUV420);

        int used = *length;
        int result = Capture(decoder, buffer, &used, width, height);
        if (result == QIVCMDRET_OK && toText)
            result = ToBase64(buffer, *length, &used);
        if (result == QIVCMDRET_OK)
            *length = used;
        return result;
    });
}

QivPlayer* QivPlayer_Create()
{
    QIV_LOG_INFO("%s", __func__);
    return new (std::nothrow) QivPlayer;
}

void QivPlayer_Release(QivPlayer* player)
{
    QIV_LOG_INFO("%s", __func__);
    delete player;
}

int QivPlayer_OpenFile(QivPlayer* player, const char* path)
{
    return Run(__func__, player && path, [&] { return player->CreateMP4File(path) ? QIVCMDRET_OK : QIVCMDRET_FAILED; });
}

int QivPlayer_CloseFile(QivPlayer* player)
{
    return Run(__func__, player, [&] {
        player->CloseMP4File();
        return QIVCMDRET_OK;
    });
}

int QivPlayer_GetPlayInfo(QivPlayer* player, tagPlaybackInfo* info)
{
    return Run(__func__, player && info, [&] { return player->GetPlayInfo(info); });
}

int QivPlayer_SetPlayPosition(QivPlayer* player, double position)
{
    return Run(__func__, player, [&] { return player->SetPlayPosition(position) ? QIVCMDRET_OK : QIVCMDRET_FAILED; });
}

int QivPlayer_CapturePicture(QivPlayer* player, char* buffer, int* length, int width, int height)
{
    return Run(__func__, player && IsBuffer(buffer, length),
               [&] { return Capture(*player, buffer, length, width, height); });
}

int QivPlayer_CapturePictureSaveByName(QivPlayer* player, const char* path)
{
    return Run(__func__, player && path,
               [&] { return player->CapturePictureSaveByName(path) > 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED; });
}

int QivPlayer_GetVideoData(QivPlayer* player, char** record, QIVDECFMT format)
{
    if (!player || !record || !CRecordDecoder::IsPictureFormat(format))
        return QIVPLAYER_ERROR;
    return Guarded(QIVPLAYER_ERROR, [&] {
        unsigned char* block = nullptr;
        const int length = player->ReadH264VideoData(&block, format);
        *record = reinterpret_cast<char*>(block);
        return WithHeader(length);
    });
}

int QivPlayer_GetRawVideoData(QivPlayer* player, char* buffer, int size)
{
    if (!player || !IsBuffer(buffer, &size))
        return QIVPLAYER_ERROR;
    return Guarded(QIVPLAYER_ERROR, [&] { return player->GetRawVideoFrame(Unsigned(buffer), size); });
}

int QivPlayer_GetAudioData(QivPlayer* player, char* buffer, int size)
{
    if (!player || !buffer)
        return QIVPLAYER_ERROR;
    if (size < QIVPLAYER_AUDIO_RECORD_SIZE)
        return QIVPLAYER_BUFFER_TOO_SMALL;
    return Guarded(QIVPLAYER_ERROR, [&] { return WithHeader(player->ReadAudioData(Unsigned(buffer))); });
}

int QivSdk_TS2MP4(const char* input, int inputLength, const char* output, int outputLength, int hasAudio)
{
    QIV_LOG_INFO("%s", __func__);
    return Guarded(0, [&] {
        CTSConverter converter;
        converter.SetHasAudio(hasAudio > 0);
        return converter.Convert2MP4(input, inputLength, output, outputLength);
    });
}
