#pragma once

#include "sdk/registry/CHandleManager.h"

namespace QivSdk {

// Keeps the device of a handle alive for one call. `Device` is the class registered for the type.
//
//     CHandlePin<CApiImpl> device(handle, DEVTYPE_IPC);
//     return device ? device->OpenTalk(timeout) : device.Refusal();
template <class Device = CApiRef, bool kSnapshot = false>
class CHandlePin {
public:
    CHandlePin(uint32_t handle, DEVTYPE type) : m_handle(handle)
    {
        m_device = static_cast<Device*>(kSnapshot ? CHandleManager::GetApiManagerOfSnap(handle, m_valid, type)
                                                  : CHandleManager::GetApiManager(handle, type));
    }

    CHandlePin(const CHandlePin&) = delete;
    CHandlePin& operator=(const CHandlePin&) = delete;

    ~CHandlePin()
    {
        if (!m_device)
            return;
        if constexpr (kSnapshot)
            CHandleManager::ReleaseApiManagerOfSnap(m_handle);
        else
            CHandleManager::ReleaseApiManager(m_handle);
    }

    explicit operator bool() const { return m_device != nullptr; }
    Device* operator->() const { return m_device; }
    Device& operator*() const { return *m_device; }

    // The result that an exported function returns when it got no pin.
    int Refusal() const
    {
        if constexpr (kSnapshot)
            return m_valid ? QIVCMDRET_SNAP_BUSY : QIVCMDRET_ARGS_ERROR;
        else
            return QIVCMDRET_API_HANDLE_ERROR;
    }

private:
    const uint32_t m_handle;
    QIV_BOOL m_valid = QIV_FALSE;
    Device* m_device = nullptr;
};

// A pin that also holds the device's snapshot lock. A second one is refused, never queued.
template <class Device = CApiRef>
using CSnapPin = CHandlePin<Device, true>;

} // namespace QivSdk
