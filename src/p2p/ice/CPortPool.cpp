#include "p2p/ice/CPortPool.h"

namespace Qiv::P2p {
namespace {

constexpr size_t kSparePorts = 3;

} // namespace

std::optional<uint16_t> CPortPool::Take()
{
    const std::lock_guard lock(m_mutex);
    if (!m_bGatewayKnown || m_ports.empty())
        return std::nullopt;
    const uint16_t port = m_ports.back();
    m_ports.pop_back();
    m_taken.NotifyAll();
    return port;
}

void CPortPool::Put(uint16_t port)
{
    const std::lock_guard lock(m_mutex);
    m_ports.push_back(port);
}

void CPortPool::SetGatewayKnown(bool known)
{
    const std::lock_guard lock(m_mutex);
    m_bGatewayKnown = known;
}

bool CPortPool::WaitForNeed(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    return m_taken.Wait(lock, stop, kNever, [this] { return m_ports.size() < kSparePorts; }) && !stop.stop_requested();
}

} // namespace Qiv::P2p
