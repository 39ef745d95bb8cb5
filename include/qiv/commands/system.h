/* A camera's clock, its lights, its log, and its upkeep. */
#ifndef QIV_COMMANDS_SYSTEM_H
#define QIV_COMMANDS_SYSTEM_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DevSystemTime {
    int timeSource;
    char ntpServer[64];
    int dateFormat;
    int timeFormat;
    int timeZone;
    int isDst;
    int dst;
    int year;
    int mon;
    int day;
    int hour;
    int minute;
    int sec;
} DevSystemTime;

int QivSdk_GetSystemTime(QIVHANDLE handle, int timeout, DevSystemTime* time);
int QivSdk_SetSystemTime(QIVHANDLE handle, int timeout, const DevSystemTime* time);

/* ---- The night light and the status LED ---- */

int QivSdk_GetNightLightState(QIVHANDLE handle, int timeout, int* state);
int QivSdk_SetNightLightState(QIVHANDLE handle, int timeout, int state);
int QivSdk_GetLedEnableState(QIVHANDLE handle, int timeout, QIV_BOOL* isEnable);
int QivSdk_SetLedEnableState(QIVHANDLE handle, int timeout, QIV_BOOL isEnable);

/* ---- The log ---- */

typedef struct LogInfo {
    int offset;
    int count;
} LogInfo;

typedef struct GetLogInfo {
    int totalCnt;
    int curCnt; /* The lines of this page: 1000 at most. */
    char lines[1000][128];
} GetLogInfo;

/* Where commands travel in frames, a reply holds 2 KiB: a longer page gives QIVCMDRET_FAILED. Ask for fewer lines. */
int QivSdk_GetLog(QIVHANDLE handle, int timeout, const LogInfo* request, GetLogInfo* page);

/* ---- Upkeep ---- */

typedef struct TimingRebootConfig {
    int isEnable;
    int intervalDay;
} TimingRebootConfig;

typedef struct GeneratePubKey {
    int genResult;
    int genPubLen;
    char pubKey[128];
} GeneratePubKey;

int QivSdk_GetTimingRebootConfig(QIVHANDLE handle, int timeout, TimingRebootConfig* config);
int QivSdk_SetTimingRebootConfig(QIVHANDLE handle, int timeout, const TimingRebootConfig* config);
int QivSdk_RebootSystem(QIVHANDLE handle, int timeout);
int QivSdk_RestoreToFactorySetting(QIVHANDLE handle, int timeout);
int QivSdk_RemovePatch(QIVHANDLE handle, int timeout);
/* Has the camera write its configuration to a file. `fileName` holds QIV_TEXT_SIZE bytes, or is null. */
int QivSdk_ExportConfig(QIVHANDLE handle, int timeout, char* fileName);
int QivSdk_GetGeneratePubKey(QIVHANDLE handle, int timeout, GeneratePubKey* key);
/* `codeLen` is sent as it is given, and is not compared with `code`. */
int QivSdk_ToolResetToFactory(QIVHANDLE handle, int timeout, int codeLen, const char* code, int* restoreResult);

#ifdef __cplusplus
}
#endif

#endif
