#include "core/CDeviceSlot.h"

#include <utility>

namespace Qiv {

CDeviceSlot::View CDeviceSlot::Watch() const
{
    std::lock_guard lock(m_mutex);
    return {m_iDevHandle, m_changed.get_token()};
}

QIVHANDLE CDeviceSlot::Handle() const
{
    std::lock_guard lock(m_mutex);
    return m_bWithheld ? 0 : m_iDevHandle;
}

void CDeviceSlot::Withhold()
{
    std::lock_guard lock(m_mutex);
    m_bWithheld = m_iDevHandle != 0;
}

bool CDeviceSlot::Admit(QIVHANDLE handle)
{
    std::lock_guard lock(m_mutex);
    if (!m_bWithheld || handle != m_iDevHandle)
        return false;
    m_bWithheld = false;
    return true;
}

bool CDeviceSlot::IsWithheld() const
{
    std::lock_guard lock(m_mutex);
    return m_bWithheld;
}

void CDeviceSlot::Replace(QIVHANDLE handle)
{
    std::unique_lock lock(m_mutex);
    m_bWithheld = false;
    const QIVHANDLE unwanted = m_bClosed ? handle : std::exchange(m_iDevHandle, handle);
    lock.unlock();

    Interrupt();
    if (unwanted != 0)
        QivSdk_Release(unwanted);
}

void CDeviceSlot::Close()
{
    std::unique_lock lock(m_mutex);
    m_bClosed = true;
    const QIVHANDLE last = std::exchange(m_iDevHandle, 0);
    lock.unlock();

    Replace(last);
}

void CDeviceSlot::Interrupt()
{
    std::unique_lock lock(m_mutex);
    std::stop_source watched = std::exchange(m_changed, {});
    lock.unlock();

    watched.request_stop();
}

} // namespace Qiv
