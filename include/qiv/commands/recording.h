/* The pictures and recordings that a camera makes by itself, and where it keeps them. */
#ifndef QIV_COMMANDS_RECORDING_H
#define QIV_COMMANDS_RECORDING_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SnapConfig {
    int snapPicQuality;
    int saveLocation;
} SnapConfig;

typedef struct ScheduleSnapConfig {
    int isEnable;
    int snapInterval;
    int64_t schedule[7];
} ScheduleSnapConfig;

int QivSdk_GetSnapConfig(QIVHANDLE handle, int timeout, SnapConfig* config);
int QivSdk_SetSnapConfig(QIVHANDLE handle, const SnapConfig* config, int timeout);
int QivSdk_GetScheduleSnapConfig(QIVHANDLE handle, int timeout, ScheduleSnapConfig* config);
int QivSdk_SetScheduleSnapConfig(QIVHANDLE handle, const ScheduleSnapConfig* config, int timeout);

/* ---- When it records ---- */

typedef struct AlarmRecordConfig {
    int isEnablePreRecord;
    int preRecordSecs;
    int alarmRecordSecs;
} AlarmRecordConfig;

typedef struct LocalAlarmRecordConfig {
    int isEnableLocalAlarmRecord;
    int localAlarmRecordSecs;
} LocalAlarmRecordConfig;

typedef struct ScheduleRecordConfig {
    int isEnable;
    int recordLevel;
    int spaceFullMode;
    int isEnableAudio;
    int64_t schedule[7];
} ScheduleRecordConfig;

int QivSdk_GetAlarmRecordConfig(QIVHANDLE handle, int timeout, AlarmRecordConfig* config);
int QivSdk_SetAlarmRecordConfig(QIVHANDLE handle, const AlarmRecordConfig* config, int timeout);
int QivSdk_GetLocalAlarmRecordConfig(QIVHANDLE handle, int timeout, LocalAlarmRecordConfig* config);
int QivSdk_SetLocalAlarmRecordConfig(QIVHANDLE handle, const LocalAlarmRecordConfig* config, int timeout);
int QivSdk_GetScheduleRecordConfig(QIVHANDLE handle, int timeout, ScheduleRecordConfig* config);
int QivSdk_SetScheduleRecordConfig(QIVHANDLE handle, const ScheduleRecordConfig* config, int timeout);
/* Which stream a scheduled recording takes. */
int QivSdk_GetScheduleRecordStreamChn(QIVHANDLE handle, int timeout, QIV_BOOL* chn);
int QivSdk_SetScheduleRecordStreamChn(QIVHANDLE handle, QIV_BOOL chn, int timeout);

/* ---- Its storage ---- */

typedef struct SearchRecordPara {
    char recordPath[260];
    int startTime;
    int endTime;
    int recordType;
    int startNo;
} SearchRecordPara;

/* All ten entries are written; those past `curCnt` read "-1". */
typedef struct RecordList {
    int totalCnt;
    int curCnt;
    char record[10][256];
} RecordList;

typedef struct RecordPath {
    int setResult; /* Written by the setter only. */
    int path;      /* Written by the getter only. */
    int free;
    int total;
} RecordPath;

int QivSdk_GetRecordList(QIVHANDLE handle, const SearchRecordPara* query, int timeout, RecordList* list);
int QivSdk_GetRecordList2(QIVHANDLE handle, const SearchRecordPara* query, int timeout, RecordList* list);
int QivSdk_ReloadRecordindex(QIVHANDLE handle, int timeout);
int QivSdk_GetRecordPath(QIVHANDLE handle, int timeout, RecordPath* state);
int QivSdk_SetRecordPath(QIVHANDLE handle, int timeout, int path, RecordPath* state);

#ifdef __cplusplus
}
#endif

#endif
