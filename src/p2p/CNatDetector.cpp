#include "p2p/CNatDetector.h"

#include "p2p/p2p.h"

namespace Qiv::P2p {
namespace {

constexpr auto kReportDelay = 1s;

} // namespace

CNatDetector::CNatDetector(CEventLoop& loop, const std::string& host, uint16_t port, CNatTests::Completion done)
    : m_loop(loop), m_done(std::move(done)), m_socket(loop),
      m_resolver(loop, host, port, AF_INET, std::bind_front(&CNatDetector::Begin, this))
{}

void CNatDetector::Begin(const std::vector<CAddress>& servers)
{
    if (servers.empty())
        return ReportLater(P2P_ERESOLVE, P2P_NAT_ERROR);
    const auto onDatagram = [this](const CAddress& from, ByteView packet) { m_tests->OnPacket(from, packet); };
    if (const int status = m_socket.OpenUdp(CAddress::Any(AF_INET), onDatagram))
        return ReportLater(status, P2P_NAT_ERROR);

    std::vector<CAddress> own = InterfaceAddresses(AF_INET);
    for (CAddress& address : own)
        address = address.WithPort(m_socket.LocalAddress().Port());
    m_tests.emplace(m_loop, servers.front(), std::move(own), std::bind_front(&CSocket::SendTo, &m_socket),
                    std::bind_front(&CNatDetector::ReportLater, this));
}

void CNatDetector::ReportLater(int status, int natType)
{
    m_reportTimer.emplace(m_loop, std::bind_front(m_done, status, natType)).Arm(kReportDelay);
}

} // namespace Qiv::P2p
