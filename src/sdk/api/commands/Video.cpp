#include "qiv/commands/video.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetVideoStreamParam(QIVHANDLE handle, int timeout, VideoStreamListParam* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetVideoStreamParam, timeout, list);
}

int QivSdk_SetVideoStreamParam(QIVHANDLE handle, const VideoStreamParam* param, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetVideoStreamParam, param, timeout);
}

int QivSdk_GetMainVideoStreamType(QIVHANDLE handle, int timeout, int* type)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMainVideoStreamType, timeout, type);
}

int QivSdk_SetMainVideoStreamType(QIVHANDLE handle, int type, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMainVideoStreamType, type, timeout);
}

int QivSdk_GetSubVideoStreamParam(QIVHANDLE handle, int timeout, VideoStreamListParam* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSubVideoStreamParam, timeout, list);
}

int QivSdk_SetSubVideoStreamParam(QIVHANDLE handle, const VideoStreamParam* param, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSubVideoStreamParam, param, timeout);
}

int QivSdk_GetSubVideoStreamType(QIVHANDLE handle, int timeout, int* type)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSubVideoStreamType, timeout, type);
}

int QivSdk_SetSubVideoStreamType(QIVHANDLE handle, int type, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSubVideoStreamType, type, timeout);
}

int QivSdk_SetSubStreamFormat(QIVHANDLE handle, STREAMFORMAT format, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSubStreamFormat, format, timeout);
}

int QivSdk_GetH264FrmRefMode(QIVHANDLE handle, int timeout, QIV_BOOL* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetH264FrmRefMode, timeout, mode);
}

int QivSdk_SetH264FrmRefMode(QIVHANDLE handle, QIV_BOOL mode, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetH264FrmRefMode, mode, timeout);
}

int QivSdk_GetMJStream(QIVHANDLE handle, int timeout, char* text)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMJStream, timeout, text);
}
