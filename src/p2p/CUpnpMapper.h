#pragma once

#include "base/CThread.h"
#include "p2p/ice/CPortPool.h"

#include <string>

namespace Qiv::P2p {

// A thread that finds the UPnP gateway and keeps the pool filled with ports that it forwards to this host. The mappings
// are never removed.
class CUpnpMapper {
public:
    // Ports are mapped in a row from `firstPort`; 0 is a random one.
    explicit CUpnpMapper(CPortPool& pool, uint16_t firstPort = 0) : m_pool(pool), m_port(firstPort) {}

    bool Start();

    // Returns at once, unless a request to a gateway is under way.
    void Stop() { m_thread.Stop(); }

private:
    void Run(const std::stop_token& stop);
    bool Serve(std::string location, const std::stop_token& stop);
    void NextPort();

    CPortPool& m_pool;
    uint16_t m_port;
    QivSdk::CThread m_thread;
};

} // namespace Qiv::P2p
