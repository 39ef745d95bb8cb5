/* What a camera is, what it can do, and how it is doing. */
#ifndef QIV_COMMANDS_DEVICE_H
#define QIV_COMMANDS_DEVICE_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DevInfo {
    char productName[32];
    char serialNo[64];
    char devName[64];
    char mac[64];
    int year;
    int mon;
    int day;
    int hour;
    int min;
    int sec;
    int timeZone;
    char firmwareVer[64];
    char hardwareVer[64];
} DevInfo;

typedef struct DevState {
    int IOAlarm;
    int motionDetectAlarm;
    int soundAlarm;
    int record;
    int sdState;
    char sdFreeSpace[64];
    char sdTotalSpace[64];
    int ntpState;
    int ddnsState;
    char url[258];
    int upnpState;
    int isWifiConnected;
    char wifiConnectedAP[64];
    int infraLedState;
} DevState;

int QivSdk_GetDevInfo(QIVHANDLE handle, int timeout, DevInfo* info);
int QivSdk_GetDevState(QIVHANDLE handle, int timeout, DevState* state);
/* `name` holds QIV_TEXT_SIZE bytes. */
int QivSdk_GetDevName(QIVHANDLE handle, int timeout, char* name);
int QivSdk_SetDevName(QIVHANDLE handle, int timeout, const char* name);

/* ---- The product ---- */

typedef struct ProductAllInfo {
    int model;
    char modelName[32];
    int language;
    int sensorType;
    int wifiType;
    int reserve[4];
    int sdFlag;
    int outdoorFlag;
    int ptFlag;
    int zoomFlag;
    int rs485Flag;
    int ioAlarmFlag;
    int onvifFlag;
    int p2pFlag;
    int wpsFlag;
    int audioFlag;
    int talkFlag;
    int reserveFlag[4];
    char appVer[64];
} ProductAllInfo;

int QivSdk_GetProductAllInfo(QIVHANDLE handle, int timeout, ProductAllInfo* info);

/* The same, one value a command. The two texts hold QIV_TEXT_SIZE bytes. */
int QivSdk_GetProductModel(QIVHANDLE handle, int timeout, int* model);
int QivSdk_GetProductModelName(QIVHANDLE handle, int timeout, char* name);
int QivSdk_GetProductLanguage(QIVHANDLE handle, int timeout, int* language);
int QivSdk_GetProductSensorType(QIVHANDLE handle, int timeout, int* type);
int QivSdk_GetProductWifiType(QIVHANDLE handle, int timeout, int* type);
int QivSdk_GetProductSdFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductOutdoorFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductPtFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductZoomFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductRs485Flag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductIoAlarmFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductOnvifFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductP2pFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductWpsFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductAudioFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductTalkFlag(QIVHANDLE handle, int timeout, int* flag);
int QivSdk_GetProductAppVer(QIVHANDLE handle, int timeout, char* version);

/* ---- Other devices that the camera keeps a table of, each on a channel ---- */

typedef struct DeviceList {
    char dev[9][64];
} DeviceList;

typedef struct MultiDevice {
    int chnnl; /* Sent, never read. */
    int productType;
    char ip[32];
    int port;
    int mediaPort;
    char userName[32];
    char passWord[64];
    char devName[64];
} MultiDevice;

int QivSdk_GetMultiDevList(QIVHANDLE handle, int timeout, DeviceList* list);
int QivSdk_GetMultiDevDetailInfo(QIVHANDLE handle, int timeout, int channel, MultiDevice* device);
int QivSdk_AddMultiDev(QIVHANDLE handle, int timeout, const MultiDevice* device);
int QivSdk_DelMultiDev(QIVHANDLE handle, int timeout, int channel);

#ifdef __cplusplus
}
#endif

#endif
