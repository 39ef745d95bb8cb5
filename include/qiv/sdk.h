/* The device SDK: cameras behind integer handles.
 *
 * Functions may be called from any thread. They return a QIVCMDRET_ code unless said otherwise; a handle that is not
 * valid gives QIVCMDRET_API_HANDLE_ERROR. Time-outs count ticks of 10 ms.
 */
#ifndef QIV_SDK_H
#define QIV_SDK_H

#include "qiv/camera.h"
#include "qiv/commands.h"
#include "qiv/events.h"
#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int QIVIPC_CONNECTTION_TYPE;
enum { QIVCNTYPE_P2P = 0, QIVCNTYPE_IP = 1 };

typedef int QIVSTREAM_TYPE;
enum { QIVSTREAM_MAIN = 0, QIVSTREAM_SUB = 1 };

typedef int QIVHANDLE_STATE;
enum {
    QIVSTATE_INITIAL = 0,
    QIVSTATE_CONNECTING = 1,
    QIVSTATE_ONLINE = 2,
    QIVSTATE_LOGGED_OUT = 3,
    QIVSTATE_REFUSED = 4,
    QIVSTATE_WRONG_CREDENTIALS = 7,
    QIVSTATE_TOO_MANY_USERS = 8
};

/* ---- The SDK ---- */

/* Starts the SDK and its LAN search. Returns 1, or 0 when it runs already or could not start. */
int QivSdk_Init(void);
/* Stops the SDK. Returns only when other threads have released every handle. */
void QivSdk_DeInit(void);
/* Restarts the IDLINK library, as after a change of network. Devices on that road log in again by themselves.
 * Returns 1, or 0 when the SDK is not running or the library does not start. */
int QivSdk_ReInitP2P(void);

/* 0 silences the log; 1 is errors only, 4 everything. */
void QivSdk_SetLogLevel(int level);
/* The P2P transport's own level: 0 silences it, 4 is the default. Its lines go into the SDK's log at level 3, where
 * the SDK's level and log file hold for them too. QivSdk_Init starts the transport at 4 whatever was set before, so
 * set it after; the lines of the start itself come first. */
void QivSdk_SetP2PLogLevel(int level);
/* Names a file that the log is appended to while `enable` is 1. */
void QivSdk_SetLogPath(const char* path, int enable);
/* Records a file for a separate P2P log, which nothing writes: the transport's lines are in the SDK's log. */
void QivSdk_SetQivP2PLogPath(const char* path, int enable);

/* Copies up to `*count` of the cameras heard in the last 8 s, and sets `*count`. Never waits; `time` is only logged. */
int QivSdk_Discovery(QIVDISCOVERY_NODE* nodes, int* count, int time);

/* ---- Handles ---- */

/* Makes a handle without contacting the camera, or returns QIVCMDRET_API_HANDLE_ERROR. QIVCNTYPE_IP reaches the camera
 * where the LAN search hears `mac`, else at `ip` or `ddns`; QIVCNTYPE_P2P reaches it by `uid`. A null text is empty. */
QIVHANDLE QivSdk_Create3(const char* ip, const char* ddns, const char* uid, const char* usr, const char* pwd,
                         unsigned short webPort, unsigned short mediaPort, unsigned short ddnsWebPort,
                         unsigned short ddnsMediaPort, const char* mac, QIVDEV_TYPE type,
                         QIVIPC_CONNECTTION_TYPE connectType, QIVSTREAM_TYPE streamType);
/* Drops one hold. The last one ends the calls in progress, waits for them and frees the device. */
void QivSdk_Release(QIVHANDLE handle);
/* Writes the handle's state and, when it is online, queues the camera's settings as events again.
 * QIVCMDRET_HANDLE_ERROR when the handle is not valid. */
int QivSdk_CheckHandle(QIVHANDLE handle, QIVHANDLE_STATE* state);
/* As QivSdk_CheckHandle, and adds a hold that needs its own QivSdk_Release. */
int QivSdk_RetainHandle(QIVHANDLE handle, QIVHANDLE_STATE* state);

/* ---- The session ---- */

/* Logs in, and reopens the streams that were left open. 2 is wrong credentials, 3 too many users, 11 any other refusal.
 * From a success until QivSdk_Logout, the SDK logs in again by itself after a loss, giving each attempt `timeout`. */
int QivSdk_Login(QIVHANDLE handle, int* privilege, int timeout);
void QivSdk_Logout(QIVHANDLE handle, int timeout);
/* Returns the QIVHANDLE_STATE itself. Otherwise as QivSdk_CheckHandle. `privilege` may be null. */
int QivSdk_GetHandleState(QIVHANDLE handle, int* privilege);

/* The camera's own logIn, logOut and usrBeatHeart commands. They carry the session's group id, whatever `groupId` is.
 */
int QivSdk_LogInCGI(QIVHANDLE handle, int timeout, const char* usrName, const char* pwd, const char* groupId,
                    LogInResult* result);
int QivSdk_LogOutCGI(QIVHANDLE handle, int timeout, const char* usrName, const char* groupId);
int QivSdk_UsrBeatHeart(QIVHANDLE handle, int timeout, const char* usrName, const char* remoteIp, const char* groupId);

/* How the camera is reached; nothing is sent. QIVCMDRET_SEND_FAILED when the answer needs a connection and there is
 * none. While commands travel over HTTP there is no P2P mode, and QivSdk_GetP2PMode gives -1. */
int QivSdk_GetInfo4APP(QIVHANDLE handle, _INFO_4_APP_* info);
int QivSdk_GetP2PMode(QIVHANDLE handle, p2pMode* mode);

int QivSdk_GetIPCProfile(QIVHANDLE handle, tagIpcProfileMsg* profile);
/* Takes the oldest event. Never waits: QIVCMDRET_FAILED when there is nothing to give. */
int QivSdk_GetEvent(QIVHANDLE handle, QIVEVET_DATA* event);

/* ---- Live video, audio and talk ---- */

int QivSdk_OpenVideo(QIVHANDLE handle, QIVSTREAM_TYPE stream, int timeout);
/* Closes the playback instead while there is one. */
int QivSdk_CloseVideo(QIVHANDLE handle, int timeout);
/* QIVCMDRET_SNAP_BUSY while recording. These and the talk calls give QIVCMDRET_FAILED during a playback. */
int QivSdk_OpenAudio(QIVHANDLE handle, QIVSTREAM_TYPE stream, int timeout);
int QivSdk_CloseAudio(QIVHANDLE handle, int timeout);
int QivSdk_OpenTalk(QIVHANDLE handle, int timeout);
int QivSdk_CloseTalk(QIVHANDLE handle, int timeout);
/* Sends a block of 8 kHz 16-bit mono PCM. QIVCMDRET_NO_ADAPTER unless talk is open. */
int QivSdk_SendTalkData(QIVHANDLE handle, const char* data, int length);

/* Copies the next video record, a QIVDEC_DATA and its data, and sets `*length` to its size. Never waits: `*length` is
 * 0 when there is none, or when it is larger than `size`; it then stays. 2 MiB holds any record. */
int QivSdk_GetRawData(QIVHANDLE handle, char* buffer, int size, int* length);
/* Takes that record and decodes it instead: points `*data` at a record whose data is the picture in `format`, valid
 * until the next call. Never waits: QIVCMDRET_FAILED when there is no record, or when it gave no picture yet. */
int QivSdk_GetVideoData(QIVHANDLE handle, char** data, int* length, QIVDECFMT format);
/* Points `*data` at the next audio record (PCM), valid until the next call. QIVCMDRET_FAILED when there is none. */
int QivSdk_GetAudioData(QIVHANDLE handle, char** data, int* length);
/* The same. `*extra`, if given, receives the size of the samples alone. */
int QivSdk_GetAudioData2(QIVHANDLE handle, char** data, int* length, int* extra);

/* ---- Playback of a recording on the camera. Until it is closed, the getters above give its records. ---- */

/* `*seconds`, if given, receives the recording's length. A lost connection ends the playback. */
int QivSdk_OpenPBVideo(QIVHANDLE handle, int pathKind, const char* fileName, int* seconds, int timeout);
int QivSdk_SeekPBVideo(QIVHANDLE handle, unsigned int seconds, int timeout);
int QivSdk_PausePBVideo(QIVHANDLE handle, int timeout);
int QivSdk_ResumePBVideo(QIVHANDLE handle, int timeout);
int QivSdk_ClosePBVideo(QIVHANDLE handle, int timeout);

/* ---- Recording the live stream. A full file, a new picture size and write errors are reported as events. ---- */

int QivSdk_StartRecord(QIVHANDLE handle, QIVRECORDTYPE type, const char* path);
int QivSdk_StopRecord(QIVHANDLE handle);

/* ---- Raw commands and files. The typed commands are in qiv/commands.h. ---- */

/* Sends a command such as "cmd=getDevName", whose values the caller has URL-encoded, and copies the reply's text, also
 * when it is a refusal. `*length` is the buffer's size on entry and the text's length afterwards. QIVCMDRET_ARGS_ERROR
 * when the command cannot be sent whole or the reply does not fit; QIVCMDRET_HANDLE_ERROR for a snapshot command. */
int QivSdk_CallCGIRaw(QIVHANDLE handle, const char* cmd, char* buffer, int* length, int timeout);
/* Upload a file. `*result`, if given, receives the camera's own verdict. An import's outcome is IMPORT_CFG_RESULT. */
int QivSdk_FwUpgrade(QIVHANDLE handle, int timeout, const char* path, int* result);
int QivSdk_ImportConfig(QIVHANDLE handle, int timeout, const char* path, int* result);

/* ---- Snapshots, one at a time: a second gives QIVCMDRET_SNAP_BUSY, an invalid handle QIVCMDRET_ARGS_ERROR. ---- */

/* Takes a JPEG that is shorter than `*length`, and sets `*length` to its size on success only. */
int QivSdk_NetSnap(QIVHANDLE handle, int timeout, char* picture, int* length);
/* Takes a JPEG of up to `*length` bytes, and sets `*length` to its size, or to 0 when it came but did not fit. */
int QivSdk_SnapPicture(QIVHANDLE handle, int timeout, char* picture, int* length);
/* Takes a JPEG into a file. After a failure, a file that was there is still there. */
int QivSdk_SnapPicture2(QIVHANDLE handle, int timeout, const char* path);
/* Sends nothing and gives QIVCMDRET_FAILED: picture files are fetched with the two calls below. */
int QivSdk_SnapFile(QIVHANDLE handle, int timeout, const char* arg);
/* Fetch a picture file. Return the camera's status, or QIVCMDRET_BUFFER_TOO_SMALL. */
int QivSdk_SnapFile2(QIVHANDLE handle, int timeout, char* buffer, int size, int* length, const tagGetSnapFileMsg* file);
int QivSdk_SnapFileNew(QIVHANDLE handle, int timeout, char* buffer, int size, int* length,
                       const tagGetSnapFileNewMsg* file);

#ifdef __cplusplus
}
#endif

#endif
