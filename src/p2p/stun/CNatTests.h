#pragma once

#include "p2p/stun/CStunClient.h"

namespace Qiv::P2p {

// Finds the kind of NAT in front of one socket, by the tests of RFC 3489, section 10.1.
class CNatTests {
public:
    using Completion = std::function<void(int status, int natType)>;

    // `own` are the socket's addresses as this host knows them. The tests start at once.
    CNatTests(CTimerQueue& timers, const CAddress& server, std::vector<CAddress> own, SendToFunction send,
              Completion done);

    void OnPacket(const CAddress& from, ByteView packet);

private:
    // Gets the mapped address, or nothing when no answer came.
    using Step = void (CNatTests::*)(const std::optional<CAddress>& mapped);

    void Test(const CAddress& to, uint32_t change, const CAddress& answeredFrom, Step next);
    void AfterPlainTest(const std::optional<CAddress>& mapped);
    void AfterOtherHostAnswered(const std::optional<CAddress>& mapped);
    void AfterOtherHostAsked(const std::optional<CAddress>& mapped);
    void AfterOtherPortAnswered(const std::optional<CAddress>& mapped);

    CStunClient m_client;
    CAddress m_server;
    std::vector<CAddress> m_own;
    Completion m_done;
    CAddress m_otherServer;
    CAddress m_mapped;
};

} // namespace Qiv::P2p
