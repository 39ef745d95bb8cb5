#include "qiv/commands/device.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetDevInfo(QIVHANDLE handle, int timeout, DevInfo* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetDevInfo, timeout, info);
}

int QivSdk_GetDevState(QIVHANDLE handle, int timeout, DevState* state)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetDevState, timeout, state);
}

int QivSdk_GetDevName(QIVHANDLE handle, int timeout, char* name)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetDevName, timeout, name);
}

int QivSdk_SetDevName(QIVHANDLE handle, int timeout, const char* name)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetDevName, timeout, name);
}

int QivSdk_GetProductAllInfo(QIVHANDLE handle, int timeout, ProductAllInfo* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductAllInfo, timeout, info);
}

int QivSdk_GetProductModel(QIVHANDLE handle, int timeout, int* model)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductModel, timeout, model);
}

int QivSdk_GetProductModelName(QIVHANDLE handle, int timeout, char* name)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductModelName, timeout, name);
}

int QivSdk_GetProductLanguage(QIVHANDLE handle, int timeout, int* language)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductLanguage, timeout, language);
}

int QivSdk_GetProductSensorType(QIVHANDLE handle, int timeout, int* type)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductSensorType, timeout, type);
}

int QivSdk_GetProductWifiType(QIVHANDLE handle, int timeout, int* type)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductWifiType, timeout, type);
}

int QivSdk_GetProductSdFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductSdFlag, timeout, flag);
}

int QivSdk_GetProductOutdoorFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductOutdoorFlag, timeout, flag);
}

int QivSdk_GetProductPtFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductPtFlag, timeout, flag);
}

int QivSdk_GetProductZoomFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductZoomFlag, timeout, flag);
}

int QivSdk_GetProductRs485Flag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductRs485Flag, timeout, flag);
}

int QivSdk_GetProductIoAlarmFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductIoAlarmFlag, timeout, flag);
}

int QivSdk_GetProductOnvifFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductOnvifFlag, timeout, flag);
}

int QivSdk_GetProductP2pFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductP2pFlag, timeout, flag);
}

int QivSdk_GetProductWpsFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductWpsFlag, timeout, flag);
}

int QivSdk_GetProductAudioFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductAudioFlag, timeout, flag);
}

int QivSdk_GetProductTalkFlag(QIVHANDLE handle, int timeout, int* flag)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductTalkFlag, timeout, flag);
}

int QivSdk_GetProductAppVer(QIVHANDLE handle, int timeout, char* version)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetProductAppVer, timeout, version);
}

int QivSdk_GetMultiDevList(QIVHANDLE handle, int timeout, DeviceList* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMultiDevList, timeout, list);
}

int QivSdk_GetMultiDevDetailInfo(QIVHANDLE handle, int timeout, int channel, MultiDevice* device)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMultiDevDetailInfo, timeout, channel, device);
}

int QivSdk_AddMultiDev(QIVHANDLE handle, int timeout, const MultiDevice* device)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::AddMultiDev, timeout, device);
}

int QivSdk_DelMultiDev(QIVHANDLE handle, int timeout, int channel)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::DelMultiDev, timeout, channel);
}
