// The library's sockets. They never block, are read on the manager's thread, and close when their last holder lets
// go. Every call needs the session lock.
#pragma once

#include "base/CFd.h"
#include "idlink/session/Address.h"
#include "idlink/session/CSockTaskManager.h"
#include "idlink/session/PacketCodec.h"

namespace Qiv::IdLink {

class ISocket;

// A way to a peer or a server.
struct Link {
    std::shared_ptr<ISocket> socket;
    Address peer;

    explicit operator bool() const { return socket != nullptr; }
    // Sends the packet whole or not at all.
    bool Send(Bytes packet) const;
    bool Send(const Header& header, ByteView body) const { return Send(MakePacket(header, body)); }
};

struct Incoming : Packet {
    Link from;
    bool overTcp = false;
};

// What all sockets of one library share. It outlives them.
struct Network {
    CSockTaskManager& manager;
    CScrambler scrambler;
    std::function<void(const Incoming&)> onPacket;
    std::function<std::vector<const CAesKey*>(Address sender)> findKeys;
    size_t udpSockets = 0;
    size_t tcpConnections = 0;
};

class ISocket : public std::enable_shared_from_this<ISocket> {
public:
    virtual ~ISocket() = default;
    virtual bool Send(Bytes packet, Address to) = 0;
};

class CUdpSocket final : public ISocket {
public:
    // Sharing is for a fixed port. Asked for any port, Linux may give a sharing socket one that is already in use.
    enum class Use { Plain, Broadcasting, SharingPort };

    explicit CUdpSocket(Network& network);
    ~CUdpSocket() override;

    // Gives 0 or one of the IDLINK_ERR_SOCKET_ codes.
    int Open(uint16_t port, Use use);
    uint16_t Port() const { return m_port; }
    void SetTimeToLive(int hops);
    bool Send(Bytes packet, Address to) override;

private:
    void Receive();

    Network& m_network;
    CFd m_fd;
    uint16_t m_port = 0;
};

class CTcpSocket final : public ISocket {
public:
    enum class Use { Packets, Probe };
    using OnConnected = std::function<void(CTcpSocket&)>;

    // `onConnected` runs on the manager's thread, and only on success. After any failure the socket is closed.
    static std::shared_ptr<CTcpSocket> Connect(Network& network, Address server, Use use, OnConnected onConnected);

    CTcpSocket(Network& network, Address server) : m_network(network), m_server(server) {}
    ~CTcpSocket() override { Close(); }

    bool IsConnected() const { return m_connected; }
    bool IsClosed() const { return !m_fd; }
    // Whether the server has sent as much as a header.
    bool HasAnswered() const { return m_received >= kHeaderSize; }
    Address LocalAddress() const;
    Link ToServer() { return {shared_from_this(), m_server}; }
    bool Send(Bytes packet, Address to) override;
    void Close();

private:
    void CompleteConnect(Use use, const OnConnected& onConnected);
    void Receive();
    void SendRest();

    Network& m_network;
    Address m_server;
    CFd m_fd;
    bool m_connected = false;
    bool m_counted = false;
    size_t m_received = 0;
    CPacketStream m_stream;
    Bytes m_rest; // Of a packet that the kernel took only in part.
};

using TcpSockets = std::vector<std::shared_ptr<CTcpSocket>>;

// The local IP address from which `server` would be reached, or 0.
uint32_t LocalIpTowards(Address server);

} // namespace Qiv::IdLink
