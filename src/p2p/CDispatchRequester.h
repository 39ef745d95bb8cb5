#pragma once

#include "p2p/DispatchWire.h"
#include "p2p/io/CResolver.h"
#include "p2p/io/CSocket.h"

#include <list>

namespace Qiv::P2p {

// Sends one packet to a list of dispatch servers, again and again for 25.5 s, and reports the first reply.
class CDispatchRequester {
public:
    // Called once, and kept as long as the requester. After a time-out the reply has only its result, and the family is
    // AF_UNSPEC.
    using Completion = std::function<void(const DispatchReply& reply, int family)>;

    // `id` is what its log lines call it: the caller's handle.
    CDispatchRequester(const void* id, CEventLoop& loop, const std::vector<DispatchServer>& servers, Bytes packet,
                       Completion done);
    ~CDispatchRequester();

private:
    struct Target {
        CAddress address;
        std::optional<Deadline> resolvedAt; // for a name
    };

    void AddTarget(const Target& target);
    void OnRetryTimer();
    void OnDatagram(const CAddress& from, ByteView datagram);

    const void* const m_id;
    CEventLoop& m_loop;
    const Bytes m_packet;
    Completion m_done;
    CSocket m_socket; // of the family of the first known address
    CTimer m_retryTimer;
    std::list<CResolver> m_resolvers;
    std::vector<Target> m_targets;
    Clock::duration m_delay;
    int m_retries = 0;
    bool m_bReported = false;
};

} // namespace Qiv::P2p
