#pragma once

#include "base/CFd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Qiv::Test {

// A plain, blocking socket, for tests that must choose every byte. A wait of kPatience throws.
class CWire {
public:
    // All three throw when the port cannot be used.
    // A `receiveBuffer` above 0 limits how much this side takes without being read.
    static CWire Connect(uint16_t port, const char* host = "127.0.0.1", int receiveBuffer = 0);
    // The queue holds `backlog` connections and one more; while it is full, further attempts hang.
    static CWire Listen(uint16_t port, int backlog = 8);
    // A datagram socket.
    static CWire Bind(uint16_t port, const char* host);

    CWire Accept() const;
    // Whether a connection, data or the peer's close is waiting.
    bool IsReadable() const;

    // False when the connection ends first.
    bool Send(std::string_view bytes) const;
    // `count` bytes, or fewer when the connection ends first.
    std::string Read(size_t count = std::string::npos) const;
    // Everything up to and including `end`, or up to the end of the connection.
    std::string ReadThrough(std::string_view end) const;
    // Says that nothing more will come, and returns all that the peer sends until it closes.
    std::string Finish() const;

    void Close() { m_socket.Reset(); }
    // Vanishes with a reset.
    void Abort();

    int Fd() const { return m_socket.Get(); }
    int Release() { return m_socket.Release(); }

private:
    explicit CWire(int descriptor);
    static CWire Bound(int type, uint16_t port, const char* host);

    CFd m_socket;
};

} // namespace Qiv::Test
