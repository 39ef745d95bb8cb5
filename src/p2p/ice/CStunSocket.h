#pragma once

#include "p2p/ice/CPortPool.h"
#include "p2p/io/CSocket.h"
#include "p2p/stun/CStunClient.h"

namespace Qiv::P2p {

// The UDP socket behind a connection's host and reflexive candidates. It learns its public address from a STUN server
// and keeps that mapping alive.
class CStunSocket {
public:
    struct Events {
        std::function<void(int status)> onMapped; // once
        CSocket::DatagramHandler onDatagram;      // all but the server's answers
    };

    CStunSocket(CEventLoop& loop, CPortPool& ports, const CAddress& server, Events events);
    ~CStunSocket();

    // Binds to a port of the pool if there is one, and asks the server.
    int Open();

    uint16_t Port() const { return m_socket.LocalAddress().Port(); }
    const CAddress& MappedAddress() const { return m_mapped; }
    void SendTo(const CAddress& to, ByteView datagram) { m_socket.SendTo(to, datagram); }

private:
    int Bind(uint16_t port);
    void AskServer();
    void OnDatagram(const CAddress& from, ByteView datagram);

    CPortPool& m_ports;
    const CAddress m_server;
    Events m_events;
    CSocket m_socket;
    CStunClient m_client;
    CTimer m_keepAliveTimer;
    std::optional<uint16_t> m_poolPort;
    CAddress m_mapped;
};

} // namespace Qiv::P2p
