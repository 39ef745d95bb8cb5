#include "qiv/commands/image.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_ImageCmd(QIVHANDLE handle, QIVIMAGE_CMD command, unsigned int value, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ImageCmd, command, value, timeout);
}

int QivSdk_GetImageSetting(QIVHANDLE handle, QIVIMAGE* image, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetImageSetting, image, timeout);
}

int QivSdk_GetMirrorAndFlipSetting(QIVHANDLE handle, int timeout, QIV_BOOL* mirror, QIV_BOOL* flip)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMirrorAndFlipSetting, timeout, mirror, flip);
}

int QivSdk_MirrorVideo(QIVHANDLE handle, QIV_BOOL mirror, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::MirrorVideo, mirror, timeout);
}

int QivSdk_FlipVideo(QIVHANDLE handle, QIV_BOOL flip, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::FlipVideo, flip, timeout);
}

int QivSdk_GetRatio(QIVHANDLE handle, int timeout, int* ratio)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetRatio, timeout, ratio);
}

int QivSdk_SetRatio(QIVHANDLE handle, int ratio, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetRatio, ratio, timeout);
}

int QivSdk_GetHDRMode(QIVHANDLE handle, int timeout, int* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetHDRMode, timeout, mode);
}

int QivSdk_SetHDRMode(QIVHANDLE handle, int timeout, int mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetHDRMode, timeout, mode);
}

int QivSdk_GetDeFrameLevel(QIVHANDLE handle, int timeout, int* level)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetDeFrameLevel, timeout, level);
}

int QivSdk_SetDeFrameLevel(QIVHANDLE handle, int timeout, int level)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetDeFrameLevel, timeout, level);
}

int QivSdk_SetPwrFreq(QIVHANDLE handle, int freq, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetPwrFreq, freq, timeout);
}

int QivSdk_OpenInfraLed(QIVHANDLE handle, int timeout, int* ctrlResult)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::OpenInfraLed, timeout, ctrlResult);
}

int QivSdk_CloseInfraLed(QIVHANDLE handle, int timeout, int* ctrlResult)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::CloseInfraLed, timeout, ctrlResult);
}

int QivSdk_GetInfraLedConfig(QIVHANDLE handle, int timeout, int* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetInfraLedConfig, timeout, mode);
}

int QivSdk_SetInfraLedConfig(QIVHANDLE handle, int timeout, int mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetInfraLedConfig, timeout, mode);
}

int QivSdk_GetScheduleInfraLedConfig(QIVHANDLE handle, int timeout, ScheduleInfraLedConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetScheduleInfraLedConfig, timeout, config);
}

int QivSdk_SetScheduleInfraLedConfig(QIVHANDLE handle, int timeout, const ScheduleInfraLedConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetScheduleInfraLedConfig, timeout, config);
}

int QivSdk_GetOSDSetting(QIVHANDLE handle, int timeout, OSDSetting* osd)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetOSDSetting, timeout, osd);
}

int QivSdk_SetOSDSetting(QIVHANDLE handle, const OSDSetting* osd, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetOSDSetting, osd, timeout);
}

int QivSdk_GetOsdMaskArea(QIVHANDLE handle, int timeout, OsdMaskArea* area)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetOsdMaskArea, timeout, area);
}

int QivSdk_SetOsdMaskArea(QIVHANDLE handle, const OsdMaskArea* area, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetOsdMaskArea, area, timeout);
}

int QivSdk_GetOSDMask(QIVHANDLE handle, int timeout, QIV_BOOL* enabled)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetOSDMask, timeout, enabled);
}

int QivSdk_SetOSDMask(QIVHANDLE handle, QIV_BOOL enabled, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetOSDMask, enabled, timeout);
}
