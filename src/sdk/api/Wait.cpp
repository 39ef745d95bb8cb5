#include "sdk/api/Wait.h"

#include "sdk/api/Call.h"

namespace QivSdk {

bool WaitForVideo(QIVHANDLE handle, const std::stop_token& stop)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    return camera && camera->Rings().WaitForVideo(stop);
}

bool WaitForAudio(QIVHANDLE handle, const std::stop_token& stop)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    return camera && camera->Rings().WaitForAudio(stop);
}

bool WaitForEvent(QIVHANDLE handle, const std::stop_token& stop)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    return camera && camera->Commands().WaitForEvent(stop);
}

bool SetLiveVideoSink(QIVHANDLE handle, MediaSink sink)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    if (camera)
        camera->LiveRings().SetVideoSink(std::move(sink));
    return bool(camera);
}

bool SetLiveAudioSink(QIVHANDLE handle, MediaSink sink)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    if (camera)
        camera->LiveRings().SetAudioSink(std::move(sink));
    return bool(camera);
}

bool KeepLoggingIn(QIVHANDLE handle, int timeout)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    if (camera)
        camera->KeepLoggingIn(timeout);
    return bool(camera);
}

std::optional<int> LoginGivenUp(QIVHANDLE handle)
{
    const CHandlePin<CApiImpl> camera(handle, DEVTYPE_IPC);
    return camera ? camera->Adapter().GivenUp() : std::nullopt;
}

} // namespace QivSdk
