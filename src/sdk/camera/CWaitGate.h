#pragma once

#include "base/CCondition.h"

namespace QivSdk {

// Lets an application's thread sleep until a getter has something for it, and sends it away when the device goes.
class CWaitGate {
public:
    // Call it after whatever makes a waiter's condition true.
    void Notify() { m_changed.NotifyAll(); }

    // Ends every wait, now and from now on.
    void Close()
    {
        m_bClosed = true;
        Notify();
    }

    // True once `ready()`; false on the stop, or once closed.
    template <class Predicate>
    bool Wait(const std::stop_token& stop, Predicate ready)
    {
        std::unique_lock lock(m_mutex);
        m_changed.Wait(lock, stop, Qiv::kNever, [&] { return m_bClosed || ready(); });
        return !m_bClosed && !stop.stop_requested();
    }

private:
    std::mutex m_mutex;
    Qiv::CCondition m_changed;
    std::atomic<bool> m_bClosed = false;
};

} // namespace QivSdk
