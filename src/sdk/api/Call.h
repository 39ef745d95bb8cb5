// The one way from an exported function to a camera: log the entry, pin the handle, call, unpin.
#pragma once

#include "sdk/camera/device/CApiImpl.h"
#include "sdk/registry/CHandlePin.h"

#include <exception>

namespace QivSdk {

// In place of an export's name, for those that run once a frame and write no log line.
inline constexpr const char* kUnlogged = nullptr;

// `call()`, or `onException`: no exception crosses the C interface.
template <class Call>
int Guarded(int onException, Call call) noexcept
{
    try {
        return call();
    } catch (const std::exception& error) {
        QIV_LOG_ERROR("Exception: %s", error.what());
        return onException;
    }
}

inline void LogEntry(const char* name, QIVHANDLE handle)
{
    if (name)
        QIV_LOG_INFO("%s handle=%u", name, handle);
}

// The layer of a camera that `Layer`'s methods are called on.
template <class Layer>
Layer& LayerOf(CApiImpl& camera)
{
    if constexpr (std::is_base_of_v<Layer, CApiImplTarvel>)
        return camera.Commands();
    else if constexpr (std::is_same_v<Layer, CTarvelAdapter>)
        return camera.Adapter();
    else
        return camera;
}

// Calls `call(CApiImpl&)` while the camera is pinned. `Pin` may be a CSnapPin.
// What throws is most likely what the camera sent, as a reply reader's exception is.
template <class Pin = CHandlePin<CApiImpl>, class Call>
int WithCamera(const char* name, QIVHANDLE handle, Call call) noexcept
{
    return Guarded(QIVCMDRET_REPLY_UNREADABLE, [&]() -> int {
        LogEntry(name, handle);
        const Pin camera(handle, DEVTYPE_IPC);
        return camera ? call(*camera) : camera.Refusal();
    });
}

// The same for a method of the device, its adapter or its command layer:
//
//     return CallCamera(__func__, handle, &CApiImplTarvel::FwUpgrade, timeout, path, result);
template <class Pin = CHandlePin<CApiImpl>, class Layer, class... Parameters, class... Arguments>
int CallCamera(const char* name, QIVHANDLE handle, int (Layer::*method)(Parameters...), Arguments... arguments) noexcept
{
    return WithCamera<Pin>(name, handle,
                           [&](CApiImpl& camera) { return (LayerOf<Layer>(camera).*method)(arguments...); });
}

} // namespace QivSdk
