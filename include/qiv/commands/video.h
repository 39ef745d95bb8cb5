/* How the main and the sub stream are coded. Each has four sets of parameters; its "type" is the set in use. */
#ifndef QIV_COMMANDS_VIDEO_H
#define QIV_COMMANDS_VIDEO_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry k of each array belongs to set k. */
typedef struct VideoStreamListParam {
    int streamType[4]; /* Never written. */
    int resolution[4];
    int bitRate[4];
    int frameRate[4];
    int GOP[4];
    int isVBR[4];
} VideoStreamListParam;

typedef struct VideoStreamParam {
    int streamType; /* The set to replace. */
    int resolution;
    int bitRate;
    int frameRate;
    int GOP;
    int isVBR;
} VideoStreamParam;

typedef int STREAMFORMAT;

enum { QIV_MJ_STREAM_TEXT_SIZE = 2048 };

int QivSdk_GetVideoStreamParam(QIVHANDLE handle, int timeout, VideoStreamListParam* list);
int QivSdk_SetVideoStreamParam(QIVHANDLE handle, const VideoStreamParam* param, int timeout);
int QivSdk_GetMainVideoStreamType(QIVHANDLE handle, int timeout, int* type);
int QivSdk_SetMainVideoStreamType(QIVHANDLE handle, int type, int timeout);

int QivSdk_GetSubVideoStreamParam(QIVHANDLE handle, int timeout, VideoStreamListParam* list);
int QivSdk_SetSubVideoStreamParam(QIVHANDLE handle, const VideoStreamParam* param, int timeout);
int QivSdk_GetSubVideoStreamType(QIVHANDLE handle, int timeout, int* type);
int QivSdk_SetSubVideoStreamType(QIVHANDLE handle, int type, int timeout);
int QivSdk_SetSubStreamFormat(QIVHANDLE handle, STREAMFORMAT format, int timeout);

int QivSdk_GetH264FrmRefMode(QIVHANDLE handle, int timeout, QIV_BOOL* mode);
int QivSdk_SetH264FrmRefMode(QIVHANDLE handle, QIV_BOOL mode, int timeout);
/* What the camera says of its MJPEG stream. `text` holds QIV_MJ_STREAM_TEXT_SIZE bytes. */
int QivSdk_GetMJStream(QIVHANDLE handle, int timeout, char* text);

#ifdef __cplusplus
}
#endif

#endif
