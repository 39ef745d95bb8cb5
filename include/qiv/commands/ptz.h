/* Pan, tilt and zoom: moving the head and the lens, preset points, and cruises over them. */
#ifndef QIV_COMMANDS_PTZ_H
#define QIV_COMMANDS_PTZ_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int QIVPTZ_CMD;
enum {
    QIVPTZ_UP = 0,
    QIVPTZ_DOWN = 1,
    QIVPTZ_LEFT = 2,
    QIVPTZ_RIGHT = 3,
    QIVPTZ_TOP_LEFT = 4,
    QIVPTZ_BOTTOM_LEFT = 5,
    QIVPTZ_TOP_RIGHT = 6,
    QIVPTZ_BOTTOM_RIGHT = 7,
    QIVPTZ_RESET = 8,
    QIVPTZ_STOP = 9
};

typedef int QIVPTZ_ZOOM;
enum { QIVPTZ_ZOOM_IN = 0, QIVPTZ_ZOOM_OUT = 1, QIVPTZ_ZOOM_STOP = 2 };

typedef int QIVPTZ_FOCUS;
enum { QIVPTZ_FOCUS_NEAR = 0, QIVPTZ_FOCUS_FAR = 1, QIVPTZ_FOCUS_STOP = 2 };

typedef int QIVPTZ_SPEED;
typedef int QIVPTZZOOM_SPEED;
typedef int CRUISECTRLMODE;
typedef int QIVPTZSELFTESTMODE;

enum { QIV_PTZ_NAME_SIZE = 128 };

/* Succeeds once the command is sent. The camera's answer is never read, so a refusal goes unnoticed. */
int QivSdk_PtzCmd(QIVHANDLE handle, QIVPTZ_CMD command, int timeout);

int QivSdk_PTZZoom(QIVHANDLE handle, QIVPTZ_ZOOM command, int timeout);
int QivSdk_PTZFocus(QIVHANDLE handle, QIVPTZ_FOCUS command, int timeout);
int QivSdk_PTZGetSpeed(QIVHANDLE handle, int timeout, unsigned char* speed);
int QivSdk_PTZSetSpeed(QIVHANDLE handle, QIVPTZ_SPEED speed, int timeout);
int QivSdk_PTZGetZoomSpeed(QIVHANDLE handle, int timeout, unsigned char* speed);
int QivSdk_PTZSetZoomSpeed(QIVHANDLE handle, QIVPTZZOOM_SPEED speed, int timeout);

/* ---- Preset points ---- */

/* A count outside 0 to 16 is stored, and gives QIVCMDRET_REPLY_UNREADABLE. */
typedef struct QIVRESETPOINTLIST {
    int operResult; /* The camera's own verdict on an addition or a deletion. */
    int cnt;
    char pointName[16][QIV_PTZ_NAME_SIZE];
} QIVRESETPOINTLIST;

int QivSdk_PTZGetPresetPointList(QIVHANDLE handle, int timeout, QIVRESETPOINTLIST* list);
int QivSdk_PTZAddPresetPoint(QIVHANDLE handle, const char* name, int timeout, QIVRESETPOINTLIST* list);
int QivSdk_PTZDelPresetPoint(QIVHANDLE handle, const char* name, int timeout, QIVRESETPOINTLIST* list);
int QivSdk_PTZGoToPresetPoint(QIVHANDLE handle, const char* name, int timeout);

/* The guard position is the preset that the camera returns to when it is left alone. Its two getters write their
 * value also when the camera refuses. `name` holds QIV_TEXT_SIZE bytes. */
int QivSdk_PTZGetGuardPosition(QIVHANDLE handle, char* name, int timeout);
int QivSdk_PTZSetGuardPosition(QIVHANDLE handle, const char* name, int timeout);
int QivSdk_PTZGetGuardPositionBackTime(QIVHANDLE handle, int* minutes, int timeout);
int QivSdk_PTZSetGuardPositionBackTime(QIVHANDLE handle, int minutes, int timeout);

/* ---- Cruises. A map is a named tour over up to eight presets. ---- */

/* A count outside 0 to 8 is stored, and gives QIVCMDRET_REPLY_UNREADABLE. */
typedef struct QIVCRUISEMAPLIST {
    int cnt;
    char mapName[8][QIV_PTZ_NAME_SIZE];
} QIVCRUISEMAPLIST;

typedef struct QivCruiseMapInfo {
    char mapName[QIV_PTZ_NAME_SIZE]; /* Sent, never read. */
    char pointName[8][QIV_PTZ_NAME_SIZE];
    int getResult; /* Read, never sent. */
} QivCruiseMapInfo;

typedef struct QivCruisePrePointLingerTime {
    char mapName[QIV_PTZ_NAME_SIZE]; /* Sent, never read. */
    int time[8];
} QivCruisePrePointLingerTime;

typedef struct CruiseTimeCustomed {
    int time;
    int customed;
} CruiseTimeCustomed;

int QivSdk_PTZGetCruiseMapList(QIVHANDLE handle, int timeout, QIVCRUISEMAPLIST* list);
int QivSdk_PTZGetCruiseMapInfo(QIVHANDLE handle, const char* name, int timeout, QivCruiseMapInfo* info);
int QivSdk_PTZSetCruiseMap(QIVHANDLE handle, const QivCruiseMapInfo* info, int timeout);
int QivSdk_PTZDelCruiseMap(QIVHANDLE handle, const char* name, int timeout);
int QivSdk_PTZStartCruise(QIVHANDLE handle, const char* name, int timeout);
int QivSdk_PTZStopCruise(QIVHANDLE handle, int timeout);
int QivSdk_PTZGetCruiseTime(QIVHANDLE handle, unsigned int* time, int timeout);
int QivSdk_PTZSetCruiseTime(QIVHANDLE handle, unsigned int time, int timeout);
int QivSdk_PTZGetCruiseTimeCustomed(QIVHANDLE handle, CruiseTimeCustomed* value, int timeout);
int QivSdk_PTZSetCruiseTimeCustomed(QIVHANDLE handle, const CruiseTimeCustomed* value, int timeout);
int QivSdk_PTZGetCruiseLoopCnt(QIVHANDLE handle, int timeout, int* count);
int QivSdk_PTZSetCruiseLoopCnt(QIVHANDLE handle, int count, int timeout);
int QivSdk_PTZGetCruiseCtrlMode(QIVHANDLE handle, int timeout, int* mode);
int QivSdk_PTZSetCruiseCtrlMode(QIVHANDLE handle, CRUISECTRLMODE mode, int timeout);
int QivSdk_PTZGetCruisePrePointLingerTime(QIVHANDLE handle, const char* name, int timeout,
                                          QivCruisePrePointLingerTime* times);
int QivSdk_PTZSetCruisePrePointLingerTime(QIVHANDLE handle, const QivCruisePrePointLingerTime* times, int timeout);

/* ---- The self-test ---- */

int QivSdk_PTZGetSelfTestMode(QIVHANDLE handle, int timeout, int* mode);
int QivSdk_PTZSetSelfTestMode(QIVHANDLE handle, QIVPTZSELFTESTMODE mode, int timeout);
/* `name` holds QIV_PTZ_NAME_SIZE bytes. Unlike the names in the preset list, it is not URL-decoded. */
int QivSdk_PTZGetPrePointForSelfTest(QIVHANDLE handle, int timeout, char* name);
int QivSdk_PTZSetPrePointForSelfTest(QIVHANDLE handle, const char* name, int timeout);

/* ---- The RS-485 line ---- */

typedef struct _485Info {
    int rs485Protocol;
    int rs485Addr;
    int rs485Baud;
    int rs485DataBit;
    int rs485StopBit;
    int rs485Check;
} _485Info;

int QivSdk_PTZGet85Info(QIVHANDLE handle, int timeout, _485Info* info);
int QivSdk_PTZSet85Info(QIVHANDLE handle, const _485Info* info, int timeout);

#ifdef __cplusplus
}
#endif

#endif
