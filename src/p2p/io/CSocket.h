#pragma once

#include "p2p/io/CAddress.h"
#include "p2p/io/CEventLoop.h"

namespace Qiv::P2p {

// A non-blocking TCP or UDP socket on the event loop. The int results are status numbers.
class CSocket {
public:
    using Handler = CWatchedFd::Handler;
    using DatagramHandler = std::function<void(const CAddress& from, ByteView datagram)>;

    explicit CSocket(CEventLoop& loop) : m_loop(loop) {}
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // UDP. The handler gets every datagram from now on. It may close this socket but not destroy it.
    int OpenUdp(const CAddress& local, DatagramHandler handler);

    // A datagram that cannot be sent is lost like any other.
    void SendTo(const CAddress& to, ByteView datagram);

    // TCP. After Connect, the socket becomes writable when ConnectStatus has the outcome.
    int Listen(const CAddress& local);
    int Connect(const CAddress& remote);
    int ConnectStatus() const;
    int Adopt(CFd fd);

    // Empty when nobody waits or on a failure; errno tells which.
    CFd Accept();

    // The number of bytes moved, 0 when the socket is not ready, and nothing once the connection has ended.
    std::optional<size_t> Read(std::span<uint8_t> buffer);
    std::optional<size_t> Write(ByteView bytes);

    void WhenReadable(Handler handler) { m_fd.WhenReadable(std::move(handler)); }
    void WhenWritable(Handler handler) { m_fd.WhenWritable(std::move(handler)); }

    bool IsOpen() const { return static_cast<bool>(m_fd); }
    CAddress LocalAddress() const;
    void Close() { m_fd = {}; }
    // Tells the peer that nothing more comes, and goes on reading.
    void ShutdownWrite();
    // Closes with a reset: what the system still holds for the peer is dropped.
    void Reset();

private:
    void ReceiveDatagrams();

    CEventLoop& m_loop;
    CWatchedFd m_fd;
    DatagramHandler m_onDatagram;
};

// Whether this host has a route to `remote`.
bool IsRoutable(const CAddress& remote);

} // namespace Qiv::P2p
