#include "qiv/commands/network.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetPortInfo(QIVHANDLE handle, int timeout, PortInfo* ports)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetPortInfo, timeout, ports);
}

int QivSdk_SetPortInfo(QIVHANDLE handle, int timeout, const PortInfo* ports)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetPortInfo, timeout, ports);
}

int QivSdk_GetIpInfo(QIVHANDLE handle, int timeout, IpInfo* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetIpInfo, timeout, info);
}

int QivSdk_SetIpInfo(QIVHANDLE handle, int timeout, const IpInfo* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetIpInfo, timeout, info);
}

int QivSdk_ChangeNetMode(QIVHANDLE handle, int timeout, const ChangeNetMode* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ChangeNetMode, timeout, mode);
}

int QivSdk_GetPPPoEConfig(QIVHANDLE handle, int timeout, PPPoEConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetPPPoEConfig, timeout, config);
}

int QivSdk_SetPPPoEConfig(QIVHANDLE handle, int timeout, const PPPoEConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetPPPoEConfig, timeout, config);
}

int QivSdk_GetUPnPConfig(QIVHANDLE handle, int timeout, UPnPConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetUPnPConfig, timeout, config);
}

int QivSdk_SetUPnPConfig(QIVHANDLE handle, int timeout, const UPnPConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetUPnPConfig, timeout, config);
}

int QivSdk_GetDDNSConfig(QIVHANDLE handle, int timeout, DDNSConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetDDNSConfig, timeout, config);
}

int QivSdk_SetDDNSConfig(QIVHANDLE handle, int timeout, const DDNSConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetDDNSConfig, timeout, config);
}

int QivSdk_GetP2PEnable(QIVHANDLE handle, int timeout, P2PEnable* enable)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetP2PEnable, timeout, enable);
}

int QivSdk_SetP2PEnable(QIVHANDLE handle, int timeout, const P2PEnable* enable)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetP2PEnable, timeout, enable);
}

int QivSdk_GetP2PPort(QIVHANDLE handle, int timeout, P2PPort* port)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetP2PPort, timeout, port);
}

int QivSdk_SetP2PPort(QIVHANDLE handle, int timeout, const P2PPort* port)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetP2PPort, timeout, port);
}

int QivSdk_GetP2PInfo(QIVHANDLE handle, int timeout, P2PInfo* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetP2PInfo, timeout, info);
}
