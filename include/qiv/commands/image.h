/* How the picture looks: adjustments, orientation, infrared light, and what is drawn over it. */
#ifndef QIV_COMMANDS_IMAGE_H
#define QIV_COMMANDS_IMAGE_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int QIVIMAGE_CMD;
enum {
    QIVIMAGE_HUE = 0,
    QIVIMAGE_SATURATION = 1,
    QIVIMAGE_CONTRAST = 2,
    QIVIMAGE_SHARPNESS = 3,
    QIVIMAGE_BRIGHTNESS = 4,
    QIVIMAGE_RESET = 5 /* All five to their defaults; the value is ignored. */
};

typedef struct QIVIMAGE {
    int hue;
    int saturation;
    int contrast;
    int sharpness;
    int brightness;
} QIVIMAGE;

int QivSdk_ImageCmd(QIVHANDLE handle, QIVIMAGE_CMD command, unsigned int value, int timeout);
int QivSdk_GetImageSetting(QIVHANDLE handle, QIVIMAGE* image, int timeout);

int QivSdk_GetMirrorAndFlipSetting(QIVHANDLE handle, int timeout, QIV_BOOL* mirror, QIV_BOOL* flip);
int QivSdk_MirrorVideo(QIVHANDLE handle, QIV_BOOL mirror, int timeout);
int QivSdk_FlipVideo(QIVHANDLE handle, QIV_BOOL flip, int timeout);
int QivSdk_GetRatio(QIVHANDLE handle, int timeout, int* ratio);
int QivSdk_SetRatio(QIVHANDLE handle, int ratio, int timeout);
int QivSdk_GetHDRMode(QIVHANDLE handle, int timeout, int* mode);
int QivSdk_SetHDRMode(QIVHANDLE handle, int timeout, int mode);
int QivSdk_GetDeFrameLevel(QIVHANDLE handle, int timeout, int* level);
int QivSdk_SetDeFrameLevel(QIVHANDLE handle, int timeout, int level);
/* The frequency of the mains, against flicker. */
int QivSdk_SetPwrFreq(QIVHANDLE handle, int freq, int timeout);

/* ---- The infrared LEDs ---- */

/* Three periods of the day. */
typedef struct ScheduleInfraLedConfig {
    int startHour[3];
    int startMin[3];
    int endHour[3];
    int endMin[3];
} ScheduleInfraLedConfig;

int QivSdk_OpenInfraLed(QIVHANDLE handle, int timeout, int* ctrlResult);
int QivSdk_CloseInfraLed(QIVHANDLE handle, int timeout, int* ctrlResult);
int QivSdk_GetInfraLedConfig(QIVHANDLE handle, int timeout, int* mode);
int QivSdk_SetInfraLedConfig(QIVHANDLE handle, int timeout, int mode);
int QivSdk_GetScheduleInfraLedConfig(QIVHANDLE handle, int timeout, ScheduleInfraLedConfig* config);
int QivSdk_SetScheduleInfraLedConfig(QIVHANDLE handle, int timeout, const ScheduleInfraLedConfig* config);

/* ---- The on-screen display and the privacy mask ---- */

typedef struct OSDSetting {
    QIV_BOOL isEnableTimeStamp;
    QIV_BOOL isEnableDevName;
    int dispPos;
    QIV_BOOL isEnableOSDMask;
    QIV_BOOL isEnableTempAndHumid;
} OSDSetting;

/* Four rectangles, each from (x1, y1) to (x2, y2). */
typedef struct OsdMaskArea {
    int x1[4];
    int y1[4];
    int x2[4];
    int y2[4];
} OsdMaskArea;

int QivSdk_GetOSDSetting(QIVHANDLE handle, int timeout, OSDSetting* osd);
int QivSdk_SetOSDSetting(QIVHANDLE handle, const OSDSetting* osd, int timeout);
int QivSdk_GetOsdMaskArea(QIVHANDLE handle, int timeout, OsdMaskArea* area);
int QivSdk_SetOsdMaskArea(QIVHANDLE handle, const OsdMaskArea* area, int timeout);
int QivSdk_GetOSDMask(QIVHANDLE handle, int timeout, QIV_BOOL* enabled);
int QivSdk_SetOSDMask(QIVHANDLE handle, QIV_BOOL enabled, int timeout);

#ifdef __cplusplus
}
#endif

#endif
