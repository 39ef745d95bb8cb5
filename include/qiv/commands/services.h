/* The servers that a camera sends to: FTP, mail, RTMP, cloud storage and push. */
#ifndef QIV_COMMANDS_SERVICES_H
#define QIV_COMMANDS_SERVICES_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FtpConfig {
    char ftpAddr[32];
    int ftpPort;
    int mode;
    char userName[32];
    char password[64];
} FtpConfig;

typedef struct TestFtpServer {
    int testResult;
} TestFtpServer;

int QivSdk_GetFtpConfig(QIVHANDLE handle, int timeout, FtpConfig* config);
int QivSdk_SetFtpConfig(QIVHANDLE handle, int timeout, const FtpConfig* config);
/* Succeeds when the camera has run the test. How it went is in `outcome`. */
int QivSdk_TestFtpServer(QIVHANDLE handle, int timeout, const FtpConfig* config, TestFtpServer* outcome);

/* ---- Mail ---- */

typedef struct SMTPConfig {
    int isEnable;
    char server[128];
    int port;
    int isNeedAuth;
    int tls;
    char user[64];
    char password[64];
    char sender[128];
    char reciever[256];
} SMTPConfig;

typedef struct SmtpTest {
    int testResult;
} SmtpTest;

int QivSdk_GetSMTPConfig(QIVHANDLE handle, int timeout, SMTPConfig* config);
int QivSdk_SetSMTPConfig(QIVHANDLE handle, int timeout, const SMTPConfig* config);
/* As QivSdk_TestFtpServer. `isEnable` and `reciever` are not sent. */
int QivSdk_SmtpTest(QIVHANDLE handle, int timeout, const SMTPConfig* config, SmtpTest* outcome);

/* ---- RTMP publishing ---- */

typedef struct TarvelRtmpConfig {
    int isEnable;
    int iProperty;
    int isEnableAudio;
    int isMainStream;
    char szStreamId[64];
    char szPublishToken[64];
    char szGuid[64];
    char szDevId[32];
    char szAccessToken[128];
    char szRefreshToken[128];
} TarvelRtmpConfig;

int QivSdk_GetTarvelRtmp(QIVHANDLE handle, int timeout, TarvelRtmpConfig* config);
int QivSdk_SetTarvelRtmp(QIVHANDLE handle, int timeout, const TarvelRtmpConfig* config);

/* ---- Cloud storage ---- */

/* Only `isEnable`, `cloudServer` and `code` are ever sent. */
typedef struct CloudConfig {
    int isEnable;
    char statusMsg[128];
    int cloudServer;
    char authAddr[256];
    char code[128];
    char accessToken[128];
    int quota;
    int used;
} CloudConfig;

typedef struct CloudServerInfo {
    int isEnable;
    int cloudServer;
} CloudServerInfo;

int QivSdk_GetCloudConfig(QIVHANDLE handle, int timeout, CloudConfig* config);
int QivSdk_SetCloudConfig(QIVHANDLE handle, int timeout, const CloudConfig* config);
int QivSdk_SelectCloudServer(QIVHANDLE handle, int timeout, const CloudServerInfo* server);
/* These three only ask the camera to act, and write nothing. QivSdk_GetCloudConfig reads the token and the quota. */
int QivSdk_GetCloudToken(QIVHANDLE handle, int timeout, const CloudConfig* config);
int QivSdk_GetCloudQuota(QIVHANDLE handle, int timeout, const CloudConfig* config);
int QivSdk_TestCloudServer(QIVHANDLE handle, int timeout, const CloudConfig* config);

/* ---- Push notifications ---- */

typedef struct PushConfig {
    int isEnable;
    int pushServer;
    int statusMsg; /* Read, never sent. */
} PushConfig;

typedef struct PushOperateInfo {
    int cmd_type;
    int device_type;
    int channel_id;
    int user_id;
} PushOperateInfo;

int QivSdk_GetPushConfig(QIVHANDLE handle, int timeout, PushConfig* config);
int QivSdk_SetPushConfig(QIVHANDLE handle, int timeout, const PushConfig* config);
int QivSdk_TestPushServer(QIVHANDLE handle, int timeout, const PushConfig* config);
int QivSdk_PushOperate(QIVHANDLE handle, int timeout, const PushOperateInfo* operation);

#ifdef __cplusplus
}
#endif

#endif
