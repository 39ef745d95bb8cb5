/* How a camera sits on the network, and how it is found from outside. */
#ifndef QIV_COMMANDS_NETWORK_H
#define QIV_COMMANDS_NETWORK_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PortInfo {
    int webPort;
    int httpsPort;
    int mediaPort;
    int onvifPort;
    int rtspPort;
} PortInfo;

typedef struct IpInfo {
    int isDHCP;
    char ip[32];
    char gate[16];
    char mask[16];
    char dns1[16];
    char dns2[16];
} IpInfo;

typedef struct ChangeNetMode {
    int netModeChange;
} ChangeNetMode;

typedef struct PPPoEConfig {
    int isEnable;
    char userName[32];
    char password[64];
} PPPoEConfig;

int QivSdk_GetPortInfo(QIVHANDLE handle, int timeout, PortInfo* ports);
int QivSdk_SetPortInfo(QIVHANDLE handle, int timeout, const PortInfo* ports);
int QivSdk_GetIpInfo(QIVHANDLE handle, int timeout, IpInfo* info);
int QivSdk_SetIpInfo(QIVHANDLE handle, int timeout, const IpInfo* info);
int QivSdk_ChangeNetMode(QIVHANDLE handle, int timeout, const ChangeNetMode* mode);
int QivSdk_GetPPPoEConfig(QIVHANDLE handle, int timeout, PPPoEConfig* config);
int QivSdk_SetPPPoEConfig(QIVHANDLE handle, int timeout, const PPPoEConfig* config);

/* ---- UPnP and dynamic DNS ---- */

typedef struct UPnPConfig {
    int isEnable;
} UPnPConfig;

typedef struct DDNSConfig {
    int isEnable;
    char hostName[32];
    int ddnsServer;
    char user[64];
    char password[64];
    char factoryDDNS[64]; /* Read, never sent. */
} DDNSConfig;

int QivSdk_GetUPnPConfig(QIVHANDLE handle, int timeout, UPnPConfig* config);
int QivSdk_SetUPnPConfig(QIVHANDLE handle, int timeout, const UPnPConfig* config);
int QivSdk_GetDDNSConfig(QIVHANDLE handle, int timeout, DDNSConfig* config);
int QivSdk_SetDDNSConfig(QIVHANDLE handle, int timeout, const DDNSConfig* config);

/* ---- The camera's P2P service ---- */

typedef struct P2PEnable {
    int enable;
} P2PEnable;

typedef struct P2PPort {
    int port;
} P2PPort;

typedef struct P2PInfo {
    char uid[32];
} P2PInfo;

int QivSdk_GetP2PEnable(QIVHANDLE handle, int timeout, P2PEnable* enable);
int QivSdk_SetP2PEnable(QIVHANDLE handle, int timeout, const P2PEnable* enable);
int QivSdk_GetP2PPort(QIVHANDLE handle, int timeout, P2PPort* port);
int QivSdk_SetP2PPort(QIVHANDLE handle, int timeout, const P2PPort* port);
int QivSdk_GetP2PInfo(QIVHANDLE handle, int timeout, P2PInfo* info);

#ifdef __cplusplus
}
#endif

#endif
