#include "qiv/commands/system.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetSystemTime(QIVHANDLE handle, int timeout, DevSystemTime* time)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSystemTime, timeout, time);
}

int QivSdk_SetSystemTime(QIVHANDLE handle, int timeout, const DevSystemTime* time)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSystemTime, timeout, time);
}

int QivSdk_GetNightLightState(QIVHANDLE handle, int timeout, int* state)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetNightLightState, timeout, state);
}

int QivSdk_SetNightLightState(QIVHANDLE handle, int timeout, int state)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetNightLightState, timeout, state);
}

int QivSdk_GetLedEnableState(QIVHANDLE handle, int timeout, QIV_BOOL* isEnable)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetLedEnableState, timeout, isEnable);
}

int QivSdk_SetLedEnableState(QIVHANDLE handle, int timeout, QIV_BOOL isEnable)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetLedEnableState, timeout, isEnable);
}

int QivSdk_GetLog(QIVHANDLE handle, int timeout, const LogInfo* request, GetLogInfo* page)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetLog, timeout, request, page);
}

int QivSdk_GetTimingRebootConfig(QIVHANDLE handle, int timeout, TimingRebootConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetTimingRebootConfig, timeout, config);
}

int QivSdk_SetTimingRebootConfig(QIVHANDLE handle, int timeout, const TimingRebootConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetTimingRebootConfig, timeout, config);
}

int QivSdk_RebootSystem(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::RebootSystem, timeout);
}

int QivSdk_RestoreToFactorySetting(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::RestoreToFactorySetting, timeout);
}

int QivSdk_RemovePatch(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::RemovePatch, timeout);
}

int QivSdk_ExportConfig(QIVHANDLE handle, int timeout, char* fileName)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ExportConfig, timeout, fileName);
}

int QivSdk_GetGeneratePubKey(QIVHANDLE handle, int timeout, GeneratePubKey* key)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetGeneratePubKey, timeout, key);
}

int QivSdk_ToolResetToFactory(QIVHANDLE handle, int timeout, int codeLen, const char* code, int* restoreResult)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ToolResetToFactory, timeout, codeLen, code, restoreResult);
}
