#include "qiv/commands/audio.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetAudioVolume(QIVHANDLE handle, int timeout, int* volume)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetAudioVolume, timeout, volume);
}

int QivSdk_SetAudioVolume(QIVHANDLE handle, int timeout, int volume)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetAudioVolume, timeout, volume);
}

int QivSdk_SetMusicDefaultListRefresh(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicDefaultListRefresh, timeout);
}

int QivSdk_GetMusicListsName(QIVHANDLE handle, int timeout, MusicListNameList* names)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMusicListsName, timeout, names);
}

int QivSdk_GetMusicsNameOfList(QIVHANDLE handle, int timeout, const MusicInfo* request, MusicList* page)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMusicsNameOfList, timeout, request, page);
}

int QivSdk_AddMusicList(QIVHANDLE handle, int timeout, const MusicList* list, CurListInfo* lists)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::AddMusicList, timeout, list, lists);
}

int QivSdk_DelMusicList(QIVHANDLE handle, int timeout, const char* name, CurListInfo* lists)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::DelMusicList, timeout, name, lists);
}

int QivSdk_GetMusicPlayState(QIVHANDLE handle, int timeout, MusicPlayStart* state)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMusicPlayState, timeout, state);
}

int QivSdk_SetMusicPlayStart(QIVHANDLE handle, int timeout, const MusicPlayStart* start)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicPlayStart, timeout, start);
}

int QivSdk_SetMusicPlayStop(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicPlayStop, timeout);
}

int QivSdk_SetMusicPlayNext(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicPlayNext, timeout);
}

int QivSdk_SetMusicPlayPre(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicPlayPre, timeout);
}

int QivSdk_GetMusicPlayMode(QIVHANDLE handle, int timeout, int* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMusicPlayMode, timeout, mode);
}

int QivSdk_SetMusicPlayMode(QIVHANDLE handle, int timeout, int mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicPlayMode, timeout, mode);
}

int QivSdk_GetMusicPlayPath(QIVHANDLE handle, int timeout, MUSICPATH* path)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMusicPlayPath, timeout, path);
}

int QivSdk_SetMusicPlayPath(QIVHANDLE handle, int timeout, MUSICPATH path)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicPlayPath, timeout, path);
}

int QivSdk_GetMusicDormantTime(QIVHANDLE handle, int timeout, int* minutes)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMusicDormantTime, timeout, minutes);
}

int QivSdk_SetMusicDormantTime(QIVHANDLE handle, int timeout, int minutes)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMusicDormantTime, timeout, minutes);
}
