#pragma once

#include "base/Poll.h"
#include "sdk/nvr/proxy/CSOCKManager.h"

namespace QivSdk {

// What a client of the proxy sends first: its channel as a word, then its role's magic and a zero byte.
inline constexpr size_t kAnnouncementSize = 18;

// A loopback port of the local proxy. It lets in the clients that announce a role, and closes the others.
// One thread at a time, but for Wake.
class CProxyPort {
public:
    // Listens on some free port of the ten thousand from `firstPort` on. False when none was found.
    bool Open(uint16_t firstPort);
    void Close();
    // 0 while closed.
    uint16_t Number() const { return m_number; }

    // Waits for news, and returns the clients that have announced themselves: socket, channel and role. Their streams
    // stand at the magic.
    std::vector<proxyRDTInfo> Accept(const std::stop_token& stop);
    // Ends the running Accept, or the next.
    void Wake() const { m_wakeup.Set(); }

private:
    struct Arrival {
        Qiv::CFd socket;
        Qiv::Deadline deadline;
    };

    bool Listen(uint16_t port);
    void TakeArrival(const std::stop_token& stop);

    Qiv::CFd m_listener;
    uint16_t m_number = 0;
    std::vector<Arrival> m_arrivals; // not yet announced
    Qiv::CWakeup m_wakeup;
};

} // namespace QivSdk
