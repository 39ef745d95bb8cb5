/* The Wi-Fi network that a camera joins, and the access point that it can offer. */
#ifndef QIV_COMMANDS_WIFI_H
#define QIV_COMMANDS_WIFI_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All ten entries are written; those past `curCnt` read "-1". */
typedef struct WifiList {
    int totalCnt;
    int curCnt;
    char ap[10][128];
} WifiList;

typedef struct WifiConfig {
    int isEnable;
    int isUseWifi;
    int isConnected;
    char connectedAP[20];
    char ssid[128];
    int encryptType;
    char psk[128];
    int authMode;
    int keyFormat;
    int defaultKey;
    char key1[63];
    char key2[63];
    char key3[63];
    char key4[63];
    int key1Len;
    int key2Len;
    int key3Len;
    int key4Len;
} WifiConfig;

/* `ssid` and `psk` are plain texts: these two the SDK encodes itself. */
typedef struct WifiSetting {
    int isEnable;
    int isUseWifi;
    char ssid[128];
    int netType;
    int encryptType;
    char psk[128];
    int authMode;
    int keyFormat;
    int defaultKey;
    char key1[63];
    char key2[63];
    char key3[63];
    char key4[63];
    int key1Len;
    int key2Len;
    int key3Len;
    int key4Len;
} WifiSetting;

int QivSdk_RefreshWifiList(QIVHANDLE handle, int timeout);
int QivSdk_GetWifiList(QIVHANDLE handle, int timeout, int startNo, WifiList* list);
int QivSdk_GetWifiConfig(QIVHANDLE handle, int timeout, WifiConfig* config);
/* Tries the camera's newer command, and the older one if that is not permitted; each has `timeout`. The older one
 * cannot carry most punctuation in `psk`, which then gives QIVCMDRET_FAILED. */
int QivSdk_SetWifiSetting(QIVHANDLE handle, int timeout, const WifiSetting* setting);

/* ---- The camera's own access point ---- */

typedef struct WifiMode {
    int wifiMode;
} WifiMode;

typedef struct SoftApConfig {
    char ssid[128];
    int authMode;
    int encryptType;
    char psk[32];
} SoftApConfig;

int QivSdk_GetWifiMode(QIVHANDLE handle, int timeout, WifiMode* mode);
int QivSdk_GetSoftApConfig(QIVHANDLE handle, int timeout, SoftApConfig* config);
int QivSdk_SetSoftApConfig(QIVHANDLE handle, int timeout, const SoftApConfig* config);

#ifdef __cplusplus
}
#endif

#endif
