#include "qiv/commands/ptz.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_PtzCmd(QIVHANDLE handle, QIVPTZ_CMD command, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PtzCmd, command, timeout);
}

int QivSdk_PTZZoom(QIVHANDLE handle, QIVPTZ_ZOOM command, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZZoom, command, timeout);
}

int QivSdk_PTZFocus(QIVHANDLE handle, QIVPTZ_FOCUS command, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZFocus, command, timeout);
}

int QivSdk_PTZGetSpeed(QIVHANDLE handle, int timeout, unsigned char* speed)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetSpeed, timeout, speed);
}

int QivSdk_PTZSetSpeed(QIVHANDLE handle, QIVPTZ_SPEED speed, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetSpeed, speed, timeout);
}

int QivSdk_PTZGetZoomSpeed(QIVHANDLE handle, int timeout, unsigned char* speed)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetZoomSpeed, timeout, speed);
}

int QivSdk_PTZSetZoomSpeed(QIVHANDLE handle, QIVPTZZOOM_SPEED speed, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetZoomSpeed, speed, timeout);
}

int QivSdk_PTZGetPresetPointList(QIVHANDLE handle, int timeout, QIVRESETPOINTLIST* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetPresetPointList, timeout, list);
}

int QivSdk_PTZAddPresetPoint(QIVHANDLE handle, const char* name, int timeout, QIVRESETPOINTLIST* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZAddPresetPoint, name, timeout, list);
}

int QivSdk_PTZDelPresetPoint(QIVHANDLE handle, const char* name, int timeout, QIVRESETPOINTLIST* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZDelPresetPoint, name, timeout, list);
}

int QivSdk_PTZGoToPresetPoint(QIVHANDLE handle, const char* name, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGoToPresetPoint, name, timeout);
}

int QivSdk_PTZGetGuardPosition(QIVHANDLE handle, char* name, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetGuardPosition, name, timeout);
}

int QivSdk_PTZSetGuardPosition(QIVHANDLE handle, const char* name, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetGuardPosition, name, timeout);
}

int QivSdk_PTZGetGuardPositionBackTime(QIVHANDLE handle, int* minutes, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetGuardPositionBackTime, minutes, timeout);
}

int QivSdk_PTZSetGuardPositionBackTime(QIVHANDLE handle, int minutes, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetGuardPositionBackTime, minutes, timeout);
}

int QivSdk_PTZGetCruiseMapList(QIVHANDLE handle, int timeout, QIVCRUISEMAPLIST* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruiseMapList, timeout, list);
}

int QivSdk_PTZGetCruiseMapInfo(QIVHANDLE handle, const char* name, int timeout, QivCruiseMapInfo* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruiseMapInfo, name, timeout, info);
}

int QivSdk_PTZSetCruiseMap(QIVHANDLE handle, const QivCruiseMapInfo* info, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetCruiseMap, info, timeout);
}

int QivSdk_PTZDelCruiseMap(QIVHANDLE handle, const char* name, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZDelCruiseMap, name, timeout);
}

int QivSdk_PTZStartCruise(QIVHANDLE handle, const char* name, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZStartCruise, name, timeout);
}

int QivSdk_PTZStopCruise(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZStopCruise, timeout);
}

int QivSdk_PTZGetCruiseTime(QIVHANDLE handle, unsigned int* time, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruiseTime, time, timeout);
}

int QivSdk_PTZSetCruiseTime(QIVHANDLE handle, unsigned int time, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetCruiseTime, time, timeout);
}

int QivSdk_PTZGetCruiseTimeCustomed(QIVHANDLE handle, CruiseTimeCustomed* value, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruiseTimeCustomed, value, timeout);
}

int QivSdk_PTZSetCruiseTimeCustomed(QIVHANDLE handle, const CruiseTimeCustomed* value, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetCruiseTimeCustomed, value, timeout);
}

int QivSdk_PTZGetCruiseLoopCnt(QIVHANDLE handle, int timeout, int* count)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruiseLoopCnt, timeout, count);
}

int QivSdk_PTZSetCruiseLoopCnt(QIVHANDLE handle, int count, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetCruiseLoopCnt, count, timeout);
}

int QivSdk_PTZGetCruiseCtrlMode(QIVHANDLE handle, int timeout, int* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruiseCtrlMode, timeout, mode);
}

int QivSdk_PTZSetCruiseCtrlMode(QIVHANDLE handle, CRUISECTRLMODE mode, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetCruiseCtrlMode, mode, timeout);
}

int QivSdk_PTZGetCruisePrePointLingerTime(QIVHANDLE handle, const char* name, int timeout,
                                          QivCruisePrePointLingerTime* times)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetCruisePrePointLingerTime, name, timeout, times);
}

int QivSdk_PTZSetCruisePrePointLingerTime(QIVHANDLE handle, const QivCruisePrePointLingerTime* times, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetCruisePrePointLingerTime, times, timeout);
}

int QivSdk_PTZGetSelfTestMode(QIVHANDLE handle, int timeout, int* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetSelfTestMode, timeout, mode);
}

int QivSdk_PTZSetSelfTestMode(QIVHANDLE handle, QIVPTZSELFTESTMODE mode, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetSelfTestMode, mode, timeout);
}

int QivSdk_PTZGetPrePointForSelfTest(QIVHANDLE handle, int timeout, char* name)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGetPrePointForSelfTest, timeout, name);
}

int QivSdk_PTZSetPrePointForSelfTest(QIVHANDLE handle, const char* name, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSetPrePointForSelfTest, name, timeout);
}

int QivSdk_PTZGet85Info(QIVHANDLE handle, int timeout, _485Info* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZGet85Info, timeout, info);
}

int QivSdk_PTZSet85Info(QIVHANDLE handle, const _485Info* info, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PTZSet85Info, info, timeout);
}
