#pragma once

#include "p2p/stream/CStreamEndpoint.h"
#include "p2p/tunnel/CTunnelSocket.h"

namespace Qiv::P2p {

// All that one connection carries over its reliable stream: tunnelled TCP connections and the application's own data.
class CTunnel {
public:
    // None of these may destroy the tunnel.
    struct Events {
        std::function<void(ByteView datagram)> send;
        std::function<void(ByteView data)> onUserData; // counts as backlog until Release
        std::function<void(uint16_t localPort)> onServiceConnected;
        std::function<void()> onResume;
        std::function<void()> onClosed; // the stream has ended, or the peer sent nonsense
    };

    // The accepting side has a `service`, "host" or "host:port". Without one, the peer can open nothing.
    CTunnel(CEventLoop& loop, std::optional<std::string> service, Events events);
    ~CTunnel();

    void OnDatagram(ByteView datagram) { m_stream.OnDatagram(datagram); }
    void Close() { m_stream.Close(); }

    // At most kMaxTunnelPayload bytes. Results as CStreamEndpoint::Send.
    int SendUserData(ByteView data) { return Send({{}, TunnelCommand::UserData, data}); }
    bool IsPaused() const { return m_stream.IsPaused(); }

    // Received bytes have been consumed.
    void Release(size_t bytes);

    int Listen(uint16_t remotePort, uint16_t& localPort);
    void StopListening(uint16_t localPort);

    // Whether a tunnelled connection leaves from this port.
    bool HasLocalPort(uint16_t port) const;

    // How much of a local end to read at once, when `room` bytes would leave the stream at once: a message in whole
    // segments, so that a busy connection puts nothing in front of what the others send next, and at least one
    // segment's worth.
    static size_t PieceSize(size_t room);

private:
    struct Listener {
        explicit Listener(CEventLoop& loop) : socket(loop), retryTimer(loop, [this] { socket.WhenReadable(accept); }) {}
        ~Listener();

        CSocket socket;
        CTimer retryTimer;
        CSocket::Handler accept;
    };

    int Send(const TunnelMessage& message);
    void ReadStream();
    void OnResume();
    void OnMessage(const TunnelMessage& message);
    void OnPeerHalfCloses();
    void OpenService(const TunnelMessage& message);
    void Accept(uint16_t localPort, uint16_t remotePort);
    CTunnelSocket& AddSocket(TunnelKey key);

    CEventLoop& m_loop;
    const std::optional<std::string> m_service;
    Events m_events;
    CStreamEndpoint m_stream;
    CTunnelParser m_parser;
    CByteWriter m_outgoing;
    size_t m_backlog = 0; // taken from the stream and not yet consumed
    CTimer m_readTimer;
    CTimer m_sweepTimer;
    std::map<uint16_t, std::unique_ptr<Listener>> m_listeners;
    // By local port. It outlives the port's listener: the peer may still send under the keys of an earlier one.
    std::map<uint16_t, uint16_t> m_nextIds;
    std::map<TunnelKey, std::unique_ptr<CTunnelSocket>> m_sockets;
    std::vector<std::unique_ptr<CTunnelSocket>> m_finished;
    // A peer that sends pauses or resumes keeps half-closed connections too. The caller says so with a resume under no
    // connection as the stream starts, and the accepting side answers with one. Any other peer ignores them.
    bool m_bPeerHalfCloses = false;
    bool m_bToldThePeer = false;
};

} // namespace Qiv::P2p
