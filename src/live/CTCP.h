#pragma once

#include "base/Bytes.h"
#include "base/Poll.h"
#include "live/CSockBase.h"

#include <atomic>
#include <cstdint>

// A TCP connection. One thread may receive while another sends and a third shuts it down; opening and closing
// need the object to themselves. Nothing here raises SIGPIPE.
class CTCP final : public CSockBase {
public:
    int _createsocket() override;
    int _setsocketsomeopt() override;
    int _connect(const char* host, short port) override;
    int _connectQuit() override;
    int _send(const char* buf, int len, int flags) override;
    int _recv(char* buf, int size, int flags) override;
    int _closesocket() override;

    // Takes over a descriptor, such as an accepted connection, and returns it.
    int _setSocket(int fd);

    // Blocks until _recv has something to report, the stop or the deadline.
    Qiv::PollResult WaitReadable(const std::stop_token& stop, Qiv::Deadline deadline = Qiv::kNever) const;

    // Returns the bytes sent: all of them, unless the connection fails or is shut down first.
    size_t SendAll(Qiv::ByteView bytes) const;
    // Sends what the connection takes without waiting: the count, or -1 when it has failed.
    ssize_t SendNow(Qiv::ByteView bytes) const;

    // Has the system end the connection once what waits for the peer has gone untaken for `patience`, whatever the
    // buffers: unacknowledged, or held back by a window that the peer keeps shut.
    void GiveUpAfter(std::chrono::milliseconds patience) const;
    // What the peer has acknowledged, in bytes, and what waits in the system for it to take.
    uint64_t BytesTaken() const;
    uint64_t BytesWaiting() const;
    // The sends so far that found no room and had to wait for the peer, and whether one waits now.
    uint64_t SendsThatWaited() const { return m_waits.load(std::memory_order_relaxed); }
    bool SendWaits() const { return m_waiting.load(std::memory_order_relaxed); }

    // Ends the connection and wakes the threads that use it. The descriptor stays ours until it is closed.
    void Shutdown() const;

private:
    Qiv::CFd m_socket;
    std::stop_source m_quit;
    mutable std::atomic<uint64_t> m_waits = 0;
    mutable std::atomic<bool> m_waiting = false;
};
