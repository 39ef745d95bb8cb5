#pragma once

#include "base/CCondition.h"

#include <vector>

namespace Qiv::P2p {

// UDP ports that the gateway forwards to this host. It has its own lock.
class CPortPool {
public:
    // The port put in last. Nothing while no gateway is known, whatever the pool holds.
    std::optional<uint16_t> Take();
    void Put(uint16_t port);

    // For the thread that fills the pool.
    void SetGatewayKnown(bool known);

    // Returns once the pool holds fewer than three ports, or false on a stop.
    bool WaitForNeed(const std::stop_token& stop);

private:
    std::mutex m_mutex;
    CCondition m_taken;
    std::vector<uint16_t> m_ports;
    bool m_bGatewayKnown = false;
};

} // namespace Qiv::P2p
