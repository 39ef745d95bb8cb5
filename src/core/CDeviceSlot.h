#pragma once

#include "qiv/sdk.h"

#include <mutex>
#include <stop_token>

namespace Qiv {

// Holds the core's one device handle. Safe from any thread.
class CDeviceSlot {
public:
    // The handle as it was at one moment, and a token that is stopped by the next change or Interrupt.
    struct View {
        QIVHANDLE handle;
        std::stop_token changed;
    };

    ~CDeviceSlot() { Close(); }

    // 0 when there is no device, or it is withheld, which the SDK answers as it does any unknown handle.
    QIVHANDLE Handle() const;
    // Also a withheld device, for the threads that take its events and media.
    View Watch() const;

    // Takes `handle` over and releases the one before it, which ends the calls that wait on that.
    void Replace(QIVHANDLE handle);

    // Keeps the device from Handle() until Admit: for one whose login is still to succeed.
    void Withhold();
    // Gives `handle` out again, if it is the withheld device. False otherwise.
    bool Admit(QIVHANDLE handle);
    bool IsWithheld() const;

    // Releases the device for good: any handle that comes later is released at once.
    void Close();

    // Calls the threads that wait on the device away, to look at their queues.
    void Interrupt();

private:
    mutable std::mutex m_mutex;
    QIVHANDLE m_iDevHandle = 0;
    bool m_bWithheld = false;
    std::stop_source m_changed;
    bool m_bClosed = false;
};

} // namespace Qiv
