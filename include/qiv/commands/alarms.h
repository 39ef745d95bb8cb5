/* What raises an alarm: motion, sound, the alarm input, temperature, humidity and the camera's button. */
#ifndef QIV_COMMANDS_ALARMS_H
#define QIV_COMMANDS_ALARMS_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Motion. A camera knows one of the two forms; a switch that it lacks reads -1. ---- */

typedef struct MotionDetectConfig {
    int isEnable;
    int isMovAlarmEnable;
    int isPirAlarmEnable;
    int linkage;
    int snapInterval;
    int sensitivity;
    int triggerInterval;
    int64_t schedule[7];
    int area[10];
} MotionDetectConfig;

/* Entry k of each of the last six arrays belongs to area k. */
typedef struct MotionDetectConfig1 {
    int isEnable;
    int linkage;
    int snapInterval;
    int triggerInterval;
    int isMovAlarmEnable;
    int isPirAlarmEnable;
    int64_t schedule[7];
    int x[3];
    int y[3];
    int width[3];
    int height[3];
    int sensitivity[3];
    int valid[3];
} MotionDetectConfig1;

int QivSdk_GetMotionDetectConfig(QIVHANDLE handle, int timeout, MotionDetectConfig* config);
int QivSdk_SetMotionDetectConfig(QIVHANDLE handle, const MotionDetectConfig* config, int timeout);
int QivSdk_GetMotionDetectConfig1(QIVHANDLE handle, int timeout, MotionDetectConfig1* config);
int QivSdk_SetMotionDetectConfig1(QIVHANDLE handle, const MotionDetectConfig1* config, int timeout);

/* ---- Sound ---- */

typedef struct tagAudioAlarmSetting {
    int isEnable;
    int sensitivity;
    int64_t schedule[7];
    int linkage;
    int triggerInterval;
    int snapInterval;
} tagAudioAlarmSetting;

int QivSdk_GetAudioAlarmConfig(QIVHANDLE handle, tagAudioAlarmSetting* config, int timeout);
int QivSdk_SetAudioAlarmConfig(QIVHANDLE handle, const tagAudioAlarmSetting* config, int timeout);
int QivSdk_GetPCAudioAlarmCfg(QIVHANDLE handle, int timeout, QIV_BOOL* enable);
int QivSdk_SetPCAudioAlarmCfg(QIVHANDLE handle, QIV_BOOL enable, int timeout);

/* ---- The alarm input and output, and the button ---- */

typedef struct IOAlarmConfig {
    int isEnable;
    int linkage;
    int alarmLevel;
    int snapInterval;
    int triggerInterval;
    int64_t schedule[7];
} IOAlarmConfig;

typedef struct OneKeyAlarmConfig {
    int isEnable;
    int alarmLinkage;
} OneKeyAlarmConfig;

int QivSdk_GetIOAlarmConfig(QIVHANDLE handle, int timeout, IOAlarmConfig* config);
int QivSdk_SetIOAlarmConfig(QIVHANDLE handle, const IOAlarmConfig* config, int timeout);
int QivSdk_ClearIOAlarmOutput(QIVHANDLE handle, int timeout);
int QivSdk_GetOneKeyAlarmConfig(QIVHANDLE handle, int timeout, OneKeyAlarmConfig* config);
int QivSdk_SetOneKeyAlarmConfig(QIVHANDLE handle, int timeout, const OneKeyAlarmConfig* config);

/* ---- Temperature and humidity ---- */

typedef struct TempratureAlarmConfig {
    int isEnable;
    int linkage;
    int topLimit;
    int lowerLimit;
    int snapInterval;
    int triggerInterval;
    int64_t schedule[7];
} TempratureAlarmConfig;

typedef TempratureAlarmConfig HumidityAlarmConfig;

int QivSdk_GetTemperatureAlarmConfig(QIVHANDLE handle, int timeout, TempratureAlarmConfig* config);
int QivSdk_SetTemperatureAlarmConfig(QIVHANDLE handle, int timeout, const TempratureAlarmConfig* config);
int QivSdk_GetTemperatureState(QIVHANDLE handle, int timeout, int* degree);
int QivSdk_GetHumidityAlarmConfig(QIVHANDLE handle, int timeout, HumidityAlarmConfig* config);
int QivSdk_SetHumidityAlarmConfig(QIVHANDLE handle, int timeout, const HumidityAlarmConfig* config);
int QivSdk_GetHumidityState(QIVHANDLE handle, int timeout, int* humidity);

#ifdef __cplusplus
}
#endif

#endif
