// The exports that work on a camera's session and media.
#include "qiv/sdk.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

using SnapPin = CSnapPin<CApiImpl>;

int QivSdk_Login(QIVHANDLE handle, int* privilege, int timeout)
{
    return CallCamera(__func__, handle, &CTarvelAdapter::Login, privilege, timeout);
}

void QivSdk_Logout(QIVHANDLE handle, int /*timeout*/)
{
    WithCamera(__func__, handle, [](CApiImpl& camera) {
        camera.Adapter().Logout();
        return 0;
    });
}

int QivSdk_GetHandleState(QIVHANDLE handle, int* privilege)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetHandleState, kDispatcherApp, privilege);
}

int QivSdk_LogInCGI(QIVHANDLE handle, int timeout, const char* usrName, const char* pwd, const char* groupId,
                    LogInResult* result)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::LogInCGI, timeout, usrName, pwd, groupId, result);
}

int QivSdk_LogOutCGI(QIVHANDLE handle, int timeout, const char* usrName, const char* groupId)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::LogOutCGI, timeout, usrName, groupId);
}

int QivSdk_UsrBeatHeart(QIVHANDLE handle, int timeout, const char* usrName, const char* remoteIp, const char* groupId)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::UsrBeatHeart, timeout, usrName, remoteIp, groupId);
}

int QivSdk_GetInfo4APP(QIVHANDLE handle, _INFO_4_APP_* info)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetInfo4APP, info);
}

int QivSdk_GetP2PMode(QIVHANDLE handle, p2pMode* mode)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetP2PMode, mode);
}

int QivSdk_GetIPCProfile(QIVHANDLE handle, tagIpcProfileMsg* profile)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetIPCProfile, profile);
}

int QivSdk_GetEvent(QIVHANDLE handle, QIVEVET_DATA* event)
{
    return CallCamera(kUnlogged, handle, &CApiImplTarvel::GetEvent, event);
}

int QivSdk_OpenVideo(QIVHANDLE handle, QIVSTREAM_TYPE stream, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::OpenVideo, stream, timeout);
}

int QivSdk_CloseVideo(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::CloseVideo, timeout);
}

int QivSdk_OpenAudio(QIVHANDLE handle, QIVSTREAM_TYPE stream, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::OpenAudio, stream, timeout);
}

int QivSdk_CloseAudio(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::CloseAudio, timeout);
}

int QivSdk_OpenTalk(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::OpenTalk, timeout);
}

int QivSdk_CloseTalk(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::CloseTalk, timeout);
}

int QivSdk_SendTalkData(QIVHANDLE handle, const char* data, int length)
{
    return CallCamera(kUnlogged, handle, &CApiImpl::SendTalkData, data, length);
}

int QivSdk_GetRawData(QIVHANDLE handle, char* buffer, int size, int* length)
{
    return CallCamera(kUnlogged, handle, &CApiImpl::GetRawData, buffer, size, length);
}

int QivSdk_GetVideoData(QIVHANDLE handle, char** data, int* length, QIVDECFMT format)
{
    return CallCamera(kUnlogged, handle, &CApiImpl::GetVideoData, data, length, format);
}

int QivSdk_GetAudioData(QIVHANDLE handle, char** data, int* length)
{
    return QivSdk_GetAudioData2(handle, data, length, nullptr);
}

int QivSdk_GetAudioData2(QIVHANDLE handle, char** data, int* length, int* extra)
{
    return CallCamera(kUnlogged, handle, &CApiImpl::GetAudioData, data, length, extra);
}

int QivSdk_OpenPBVideo(QIVHANDLE handle, int pathKind, const char* fileName, int* seconds, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::OpenPBVideo, pathKind, fileName, seconds, timeout);
}

int QivSdk_SeekPBVideo(QIVHANDLE handle, unsigned int seconds, int timeout)
{
    return CallCamera(__func__, handle, &CApiImpl::SeekPBVideo, seconds, timeout);
}

int QivSdk_PausePBVideo(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PausePBVideo, timeout);
}

int QivSdk_ResumePBVideo(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ResumePBVideo, timeout);
}

int QivSdk_ClosePBVideo(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CTarvelAdapter::ClosePBVideo, timeout);
}

int QivSdk_StartRecord(QIVHANDLE handle, QIVRECORDTYPE type, const char* path)
{
    return CallCamera(__func__, handle, &CApiImpl::StartRecord, type, path);
}

int QivSdk_StopRecord(QIVHANDLE handle)
{
    return CallCamera(__func__, handle, &CApiImpl::StopRecord);
}

int QivSdk_CallCGIRaw(QIVHANDLE handle, const char* cmd, char* buffer, int* length, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::CallCGIRaw, cmd, buffer, length, timeout);
}

int QivSdk_FwUpgrade(QIVHANDLE handle, int timeout, const char* path, int* result)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::FwUpgrade, timeout, path, result);
}

int QivSdk_ImportConfig(QIVHANDLE handle, int timeout, const char* path, int* result)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ImportConfig, timeout, path, result);
}

int QivSdk_NetSnap(QIVHANDLE handle, int timeout, char* picture, int* length)
{
    return CallCamera<SnapPin>(__func__, handle, &CApiImpl::NetSnap, timeout, picture, length);
}

int QivSdk_SnapPicture(QIVHANDLE handle, int timeout, char* picture, int* length)
{
    return CallCamera<SnapPin>(__func__, handle, &CApiImplTarvel::SnapPicture, timeout, picture, length);
}

int QivSdk_SnapPicture2(QIVHANDLE handle, int timeout, const char* path)
{
    return CallCamera<SnapPin>(__func__, handle, &CApiImplTarvel::SnapPicture2, timeout, path);
}

int QivSdk_SnapFile(QIVHANDLE handle, int timeout, const char* arg)
{
    return CallCamera<SnapPin>(__func__, handle, &CApiImplTarvel::SnapFile, timeout, arg);
}

int QivSdk_SnapFile2(QIVHANDLE handle, int timeout, char* buffer, int size, int* length, const tagGetSnapFileMsg* file)
{
    return CallCamera<SnapPin>(__func__, handle, &CApiImplTarvel::SnapFile2, timeout, buffer, size, length, file);
}

int QivSdk_SnapFileNew(QIVHANDLE handle, int timeout, char* buffer, int size, int* length,
                       const tagGetSnapFileNewMsg* file)
{
    return CallCamera<SnapPin>(__func__, handle, &CApiImplTarvel::SnapFileNew, timeout, buffer, size, length, file);
}
