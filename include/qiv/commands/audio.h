/* A camera's volume, and its music player with the lists that it plays. */
#ifndef QIV_COMMANDS_AUDIO_H
#define QIV_COMMANDS_AUDIO_H

#include "qiv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

int QivSdk_GetAudioVolume(QIVHANDLE handle, int timeout, int* volume);
int QivSdk_SetAudioVolume(QIVHANDLE handle, int timeout, int volume);

/* ---- Music lists. Each `cnt` is the camera's own and may be above 10; entries past it are left alone. ---- */

typedef struct MusicListNameList {
    int cnt;
    char list[10][256];
} MusicListNameList;

/* Asks for `musicNum` names of the list `name`, from `startNo` on. */
typedef struct MusicInfo {
    char name[256];
    int startNo;
    int musicNum;
} MusicInfo;

typedef struct MusicList {
    char name[256]; /* Sent, never read. */
    int cnt;        /* Read, never sent. */
    int hadGet;     /* Read, never sent. */
    char music[10][256];
} MusicList;

/* The lists after a change. Unlike those of MusicListNameList, these names are not URL-decoded. */
typedef struct CurListInfo {
    int setResult; /* Written by an addition only. */
    int cnt;
    char curListName[256];
    char list[10][256];
} CurListInfo;

int QivSdk_SetMusicDefaultListRefresh(QIVHANDLE handle, int timeout);
int QivSdk_GetMusicListsName(QIVHANDLE handle, int timeout, MusicListNameList* names);
int QivSdk_GetMusicsNameOfList(QIVHANDLE handle, int timeout, const MusicInfo* request, MusicList* page);
int QivSdk_AddMusicList(QIVHANDLE handle, int timeout, const MusicList* list, CurListInfo* lists);
int QivSdk_DelMusicList(QIVHANDLE handle, int timeout, const char* name, CurListInfo* lists);

/* ---- The player ---- */

typedef struct MusicPlayStart {
    int cnt; /* Read, never sent. */
    int mode;
    int index;
    int state;      /* Read, never sent. */
    char name[256]; /* The list's. */
} MusicPlayStart;

typedef int MUSICPATH;

int QivSdk_GetMusicPlayState(QIVHANDLE handle, int timeout, MusicPlayStart* state);
int QivSdk_SetMusicPlayStart(QIVHANDLE handle, int timeout, const MusicPlayStart* start);
int QivSdk_SetMusicPlayStop(QIVHANDLE handle, int timeout);
int QivSdk_SetMusicPlayNext(QIVHANDLE handle, int timeout);
int QivSdk_SetMusicPlayPre(QIVHANDLE handle, int timeout);
int QivSdk_GetMusicPlayMode(QIVHANDLE handle, int timeout, int* mode);
int QivSdk_SetMusicPlayMode(QIVHANDLE handle, int timeout, int mode);
int QivSdk_GetMusicPlayPath(QIVHANDLE handle, int timeout, MUSICPATH* path);
int QivSdk_SetMusicPlayPath(QIVHANDLE handle, int timeout, MUSICPATH path);
int QivSdk_GetMusicDormantTime(QIVHANDLE handle, int timeout, int* minutes);
int QivSdk_SetMusicDormantTime(QIVHANDLE handle, int timeout, int minutes);

#ifdef __cplusplus
}
#endif

#endif
