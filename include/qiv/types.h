/* The types that every Qiv interface shares. */
#ifndef QIV_TYPES_H
#define QIV_TYPES_H

#include <assert.h>
#include <stdint.h>

/* A switch. One that is read from a camera holds whatever number the camera sent. */
typedef int QIV_BOOL;
enum { QIV_FALSE = 0, QIV_TRUE = 1 };

/* A device of the SDK. */
typedef unsigned int QIVHANDLE;

/* The size of a buffer that receives a name or a version. */
enum { QIV_TEXT_SIZE = 64 };

/* What the SDK's functions return, as a plain int. */
enum {
    QIVCMDRET_OK = 0,
    QIVCMDRET_FAILED = 1, /* also: nothing is queued */
    QIVCMDRET_DEV_REFUSED_2 = 2,
    QIVCMDRET_DEV_REFUSED_3 = 3,
    QIVCMDRET_NO_PERMITTION = 4,
    QIVCMDRET_HANDLE_ERROR = 5, /* a state query found no live device */
    QIVCMDRET_BUFFER_TOO_SMALL = 6,
    QIVCMDRET_ARGS_ERROR = 7,
    QIVCMDRET_UNKNOWN = 8,
    QIVCMDRET_DEV_REFUSED_9 = 9,
    QIVCMDRET_SEND_FAILED = 10,
    QIVCMDRET_DEV_REFUSED_11 = 11,
    QIVCMDRET_REPLY_UNREADABLE = 12,
    QIVCMDRET_DEV_REFUSED_13 = 13,          /* a recorder's login refusal -3 */
    QIVCMDRET_SNAP_BUSY = 14,               /* a snapshot, login or recording is already running */
    QIVCMDRET_DEV_REFUSED_15 = 15,          /* a recorder's login refusal -4 */
    QIVCMDRET_DEV_REFUSED_16 = 16,          /* a recorder's login refusal -7 */
    QIVCMDRET_DEV_REFUSED_17 = 17,          /* a recorder's login refusal -8 */
    QIVCMDRET_API_HANDLE_ERROR = 0xf000000, /* the handle was never issued, or is released */
    QIVCMDRET_NO_ADAPTER = 0xfd00000,       /* there is no connection to send on yet */
    QIVCMDRET_CANCELLED = 0xfe00000,
    QIVCMDRET_NOT_SENT = 0xff00000 /* time-out */
};

/* What a camera's video is coded in. */
typedef int QIVDEV_TYPE;
enum { QIVIPC_H264 = 0, QIVIPC_H265 = 1, QIVIPC_MJ = 2 };

/* The container of a recording. */
typedef int QIVRECORDTYPE;
enum { QIVRECORDTYPE_AVI = 0, QIVRECORDTYPE_MP4 = 1 };

/* What can go wrong while a recording runs. */
typedef enum {
    QIVRECORD_ERROR_NO_ENOUGH_SPACE = 10000, /* 90 % of the space given is taken */
    QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE = 10001,
    QIVRECORD_ERROR_RESOLUTION_CHANGE = 10002,
    QIVRECORD_ERROR_PATH_NOT_EXIST = 10003, /* no writer raises it */
    QIVRECORD_ERROR_WRITE_FILE = 10004
} QIVRECORD_ERROR;

/* The form in which a decoded picture is handed out. Rows and planes follow each other without padding. */
typedef int QIVDECFMT;
enum {
    QIVDECFMT_ARGB32 = 1,
    QIVDECFMT_RGBA32 = 2,
    QIVDECFMT_ABGR32 = 3,
    QIVDECFMT_BGRA32 = 4,
    QIVDECFMT_RGB24 = 5,
    QIVDECFMT_BGR24 = 6,
    QIVDECFMT_RGB565BE = 7,
    QIVDECFMT_RGB565LE = 8,
    QIVDECFMT_BGR565BE = 9,
    QIVDECFMT_BGR565LE = 10,
    QIVDECFMT_YUV420 = 11, /* planar */
    QIVDECFMT_YUYV422 = 12,
    QIVDECFMT_UYVY422 = 13,
    /* For the picture scaler only. */
    QIVDECFMT_H264_TO_JPEG = 14,
    QIVDECFMT_JPEG_TO_JPEG = 15,
    QIVDECFMT_JPEG_TO_BASE64 = 16,
    QIVDECFMT_H264_TO_BASE64 = 17
};

/* QIVDEC_DATA.kind */
enum { QIVMEDIA_VIDEO = 0, QIVMEDIA_AUDIO = 1, QIVMEDIA_OTHER = 2 };

/* QIVDEC_DATA.codec */
enum {
    QIVCODEC_NONE = 0,
    QIVCODEC_H264 = 14,
    QIVCODEC_MJPEG = 15,
    QIVCODEC_G726 = 19,
    QIVCODEC_PCM = 21,
    QIVCODEC_H265 = 25
};

#pragma pack(push, 1)
/* The header of a media record, in host byte order. `length` bytes of data follow it directly: one Annex B picture,
 * one JPEG, or one block of audio. */
typedef struct {
    int32_t channel;   /* a recorder's channel; 0 from a camera */
    uint64_t time;     /* a recorder's recording time in ms */
    uint32_t sequence; /* a recorder's frame number */
    uint32_t kind;     /* QIVMEDIA_... */
    uint32_t codec;    /* QIVCODEC_... */
    int16_t isKey;     /* 1 for a key frame */
    int16_t isSplit;   /* audio: not 0 for one of several blocks cut from a longer frame */
    uint32_t index;    /* a camera's frame index, or a recorder's frame tag ('I', 'P', ...) */
    uint32_t width;
    uint32_t height;    /* audio: the number of channels */
    uint32_t frameRate; /* audio: the sample rate */
    uint32_t mediaWord; /* passed on from a recorder */
    uint64_t pts;       /* ms, on one clock for video and audio */
    uint32_t length;
} QIVDEC_DATA;
#pragma pack(pop)

static_assert(sizeof(QIVDEC_DATA) == 60, "the media record's header is fixed");

#endif
