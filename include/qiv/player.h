/* The SDK's media tools: a decoder, a picture scaler, a player for MP4 files and a TS converter. They need no device,
 * and work with or without QivSdk_Init. Functions may be called from any thread, but not during their object's
 * release. Pictures and sound come as records: a QIVDEC_DATA and its data. */
#ifndef QIV_PLAYER_H
#define QIV_PLAYER_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Decoding a stream. The int results are QIVCMDRET_ codes. ---- */

typedef struct QivDecoder QivDecoder;

/* Null for an unknown type. */
QivDecoder* QIV_CreateDecoder(QIVDEV_TYPE type);
void QIV_ReleaseDecoder(QivDecoder* decoder);

/* Decodes one Annex B picture or one JPEG image. Points `*record` at the picture, valid until the next call, and sets
 * `*recordLength`, header included. QIVCMDRET_FAILED when no picture came out. */
int QIV_Decode(QivDecoder* decoder, const char* data, int length, char** record, int* recordLength, QIVDECFMT format);

/* The last picture as JPEG; at its own size when `width` or `height` is 0. `*length` is the buffer's size on entry and
 * the JPEG's afterwards. */
int QIV_CapturePicture(QivDecoder* decoder, char* buffer, int* length, int width, int height);

/* The same for a single H.264 key frame or JPEG image, as one of the four QIVDECFMT_..._TO_... conversions says.
 * Base64 text is terminated, and `*length` does not count the terminator. */
int ScalePicture(const char* data, int dataLength, QIVDECFMT conversion, char* buffer, int* length, int width,
                 int height);

/* ---- Playing an MP4 file with H.264 video and AAC audio ---- */

typedef struct QivPlayer QivPlayer;

/* Each duration counts in its track's time scale. In a recording that is 1000 for video, and the rate for audio. */
typedef struct tagPlaybackInfo {
    uint64_t videoDuration;
    uint32_t videoSampleCount;
    uint64_t audioDuration;
    uint32_t audioSampleCount;
} tagPlaybackInfo;

/* What the three reads return when they do not return a length. The error is mostly a wrong argument. */
enum { QIVPLAYER_NOTHING = 0, QIVPLAYER_END = -1, QIVPLAYER_BUFFER_TOO_SMALL = -2, QIVPLAYER_ERROR = -3 };

/* A buffer of this size holds any audio record. */
enum { QIVPLAYER_AUDIO_RECORD_SIZE = 60 + 2048 };

QivPlayer* QivPlayer_Create(void);
void QivPlayer_Release(QivPlayer* player);

/* These return QIVCMDRET_ codes. Opening closes the file before. Without a file the information is all zeros. */
int QivPlayer_OpenFile(QivPlayer* player, const char* path);
int QivPlayer_CloseFile(QivPlayer* player);
int QivPlayer_GetPlayInfo(QivPlayer* player, tagPlaybackInfo* info);
/* Moves to a fraction of the file, from 0 to 1. Video goes on at the key frame before it. */
int QivPlayer_SetPlayPosition(QivPlayer* player, double position);
/* The last decoded picture as JPEG: as QIV_CapturePicture, and into a file. */
int QivPlayer_CapturePicture(QivPlayer* player, char* buffer, int* length, int width, int height);
int QivPlayer_CapturePictureSaveByName(QivPlayer* player, const char* path);

/* Each takes the next sample and returns the record's length, header included. After QIVPLAYER_NOTHING, read on. A
 * record's time is when the file shows it, in ms: the tracks keep the distance that their edit lists give them, and
 * sound that the file leaves out of play is not handed out. */
/* A decoded picture, valid until the next one. */
int QivPlayer_GetVideoData(QivPlayer* player, char** record, QIVDECFMT format);
/* The same sample in Annex B form instead. One that does not fit is lost. */
int QivPlayer_GetRawVideoData(QivPlayer* player, char* buffer, int size);
/* 16-bit mono PCM at the track's rate. */
int QivPlayer_GetAudioData(QivPlayer* player, char* buffer, int size);

/* ---- Converting ---- */

/* Converts an MPEG transport stream with H.264 video, and its AAC audio when `hasAudio` is above 0, to MP4. With a null
 * `output` the file is written beside the input, with the extension ".mp4". Returns 1, or 0 on failure. */
int QivSdk_TS2MP4(const char* input, int inputLength, const char* output, int outputLength, int hasAudio);

#ifdef __cplusplus
}
#endif

#endif
