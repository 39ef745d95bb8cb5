#pragma once

#include "p2p/io/CResolver.h"
#include "p2p/io/CSocket.h"
#include "p2p/stun/CNatTests.h"

namespace Qiv::P2p {

// Runs the NAT tests on a socket of its own, and reports a second after they end.
class CNatDetector {
public:
    CNatDetector(CEventLoop& loop, const std::string& host, uint16_t port, CNatTests::Completion done);

private:
    void Begin(const std::vector<CAddress>& servers);
    void ReportLater(int status, int natType);

    CEventLoop& m_loop;
    CNatTests::Completion m_done;
    CSocket m_socket;
    CResolver m_resolver;
    std::optional<CNatTests> m_tests;
    std::optional<CTimer> m_reportTimer;
};

} // namespace Qiv::P2p
