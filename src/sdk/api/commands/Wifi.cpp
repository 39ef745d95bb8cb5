#include "qiv/commands/wifi.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_RefreshWifiList(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::RefreshWifiList, timeout);
}

int QivSdk_GetWifiList(QIVHANDLE handle, int timeout, int startNo, WifiList* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetWifiList, timeout, startNo, list);
}

int QivSdk_GetWifiConfig(QIVHANDLE handle, int timeout, WifiConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetWifiConfig, timeout, config);
}

int QivSdk_SetWifiSetting(QIVHANDLE handle, int timeout, const WifiSetting* setting)
{
    return CallCamera(__func__, handle, &CTarvelAdapter::SetWifiSetting, timeout, setting);
}

int QivSdk_GetWifiMode(QIVHANDLE handle, int timeout, WifiMode* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetWifiMode, timeout, mode);
}

int QivSdk_GetSoftApConfig(QIVHANDLE handle, int timeout, SoftApConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSoftApConfig, timeout, config);
}

int QivSdk_SetSoftApConfig(QIVHANDLE handle, int timeout, const SoftApConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSoftApConfig, timeout, config);
}
