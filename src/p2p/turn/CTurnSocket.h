#pragma once

#include "p2p/io/CSocket.h"
#include "p2p/io/CWriteQueue.h"
#include "p2p/turn/CTurnSession.h"

namespace Qiv::P2p {

// A first ALLOCATE that meets a leftover allocation is tried again this much later, from a new port.
inline constexpr auto kMismatchRetryDelay = 200ms;

// A TURN session with its UDP socket or TCP connection. Every outcome comes through the events, on a later turn of the
// loop; a server that cannot be reached ends it with P2P_ERESOLVE.
class CTurnSocket {
public:
    CTurnSocket(CEventLoop& loop, const CAddress& server, const TurnAccount& account, std::optional<CallIdentity> call,
                TurnEvents events);

    CTurnSession& Session() { return m_session; }

private:
    TurnEvents WithTheSocket(TurnEvents events);
    void Open();
    void OnConnected();
    void Allocate();
    void Send(ByteView packet);
    size_t WriteSome(ByteView bytes);
    void ReadStream();

    const bool m_bTcp;
    const std::optional<CallIdentity> m_call;
    CSocket m_socket;
    CTimer m_openTimer;
    CTimer m_connectTimer;
    Bytes m_input;
    CWriteQueue m_output;
    CTurnSession m_session; // last, because its destructor still sends
};

} // namespace Qiv::P2p
