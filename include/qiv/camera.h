/* The records that describe a camera and its connection. */
#ifndef QIV_CAMERA_H
#define QIV_CAMERA_H

#include <stdint.h>

#include "qiv/types.h"

#pragma pack(push, 1)

/* A camera that answered the LAN search. Addresses are in network byte order, ports in host order. */
typedef struct QIVDISCOVERY_NODE {
    char mac[16]; /* The camera's ID: its MAC address as 12 upper-case digits. */
    char name[24];
    uint32_t ip;
    uint32_t mask;
    uint32_t gateway;
    uint32_t dns;
    uint32_t type;
    uint16_t mediaPort;
    uint16_t webPort;
    char uid[36];
    uint8_t reserved[12];
} QIVDISCOVERY_NODE;

typedef struct QIVSTREAM_PARAM {
    int32_t resolution;
    int32_t bitRate;
    int32_t frameRate;
    int32_t gop;
    int32_t isVbr;
} QIVSTREAM_PARAM;

/* The camera's state as it reported it at the login, with the changes that it has announced since. */
typedef struct tagIpcProfileMsg {
    int32_t loginResult;
    uint8_t recordState;
    uint8_t isMute;
    uint8_t volume;
    uint8_t ledState;
    uint8_t presetPointCnt;
    char presetPointList[16][32];
    char curPresetPoint[32];
    uint8_t cruiseMapCnt;
    char cruiseMapList[8][32];
    char curCruiseMap[32];
    uint8_t mainStreamType;
    uint8_t subStreamType;
    QIVSTREAM_PARAM streamParams[4];
    uint8_t brightness;
    uint8_t contrast;
    uint8_t hue;
    uint8_t saturation;
    uint8_t sharpness;
    uint8_t isMirror;
    uint8_t isFlip;
    uint8_t isAlarming;
    uint8_t alarmType;
    uint8_t pwrFreq;
    char devId[13];
    int32_t infraLedMode;
    int32_t infraLedState;
} tagIpcProfileMsg;

/* Names a picture file on the camera. The SDK fills in the credentials and passes the rest on as it is. */
typedef struct tagGetSnapFileMsg {
    char usrName[64];
    char pwd[64];
    char path[64];
    int32_t type;
    int64_t startTime;
    int64_t endTime;
    char name[28];
} tagGetSnapFileMsg;

/* The same in the camera's newer form. */
typedef struct tagGetSnapFileNewMsg {
    char usrName[64];
    char pwd[64];
    int64_t time;
    int32_t type;
    char name[32];
} tagGetSnapFileNewMsg;

#pragma pack(pop)

static_assert(sizeof(QIVDISCOVERY_NODE) == 112 && sizeof(tagIpcProfileMsg) == 955, "these travel as they are");
static_assert(sizeof(tagGetSnapFileMsg) == 240 && sizeof(tagGetSnapFileNewMsg) == 172, "these travel as they are");

/* The reply to the camera's logIn command. */
typedef struct LogInResult {
    int logInResult;
    int privilege;
} LogInResult;

/* The state of a P2P session. */
typedef struct p2pMode {
    uint8_t mode; /* 0 P2P, 1 relay, 2 LAN. */
    char remoteIp[17];
    uint8_t reserved;
    uint8_t natType;
} p2pMode;

/* How a camera is reached. A number without a value is -1. */
typedef struct _INFO_4_APP_ {
    int connectKind; /* 0 directly, 1 through the SDK's own P2P transport, 2 through IDLINK. */
    int p2pMode;     /* 0 P2P, 1 relay, 2 LAN. */
    int errorCodes[16];
    int errorCount;
    int natType;
    int64_t connectBegin; /* Seconds. */
    int64_t connectDone;
    char localAddr[64];
    char remoteAddr[64];
    int localAddrType;
    int remoteAddrType;
    char localPublicAddr[64];
    char remotePublicAddr[64];
} _INFO_4_APP_;

#endif
