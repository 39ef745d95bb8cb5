/*
 * Wraps one stream socket and reports through return codes. A caller creates the socket or hands
 * one over before anything else. _send and _recv wait for at most kWaitTime and give 0 when
 * nothing moved, so their callers loop; SendAll waits for room as long as it takes, and keeps a
 * count and a flag that other threads may read meanwhile.
 */
#include "live/CTCP.h"

#include "base/Socket.h"

// The kernel's own header: the C library's lacks the bytes acknowledged.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

using Qiv::PollResult;

namespace {

constexpr std::chrono::milliseconds kWaitTime{10};
constexpr std::chrono::milliseconds kConnectTime{3020};

bool WouldBlock()
{
    // A call that a signal interrupted moved no bytes either, so it can be tried again like one
    // that found no room.
    return errno == EAGAIN || errno == EINTR;
}

} // namespace

int CTCP::_createsocket()
{
    return _setSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

int CTCP::_setSocket(int fd)
{
    m_socket.Reset(fd);
    // A stop source stays stopped once asked, so a used one is replaced; otherwise the
    // _connectQuit of an earlier connection would still hold for the next _connect.
    if (m_quit.stop_requested())
        m_quit = {};
    return fd;
}

int CTCP::_setsocketsomeopt()
{
    const int on = 1;
    ::ioctl(m_socket.Get(), FIONBIO, &on);
    Qiv::Net::Enable(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY);
    return 1;
}

int CTCP::_connect(const char* host, short port)
{
    const auto address = Qiv::Net::LookUp(host, static_cast<uint16_t>(port));
    if (!address)
        return kFailed;
    const int error = Qiv::Net::StartConnect(m_socket.Get(), *address);
    if (error == 0)
        return 1;
    if (error == EINPROGRESS) {
        const PollResult result = Qiv::WaitWritable(m_socket.Get(), m_quit.get_token(), Qiv::After(kConnectTime));
        // A stopped attempt keeps its descriptor, unlike a failed or timed-out one, which is
        // closed below.
        if (result == PollResult::Stopped)
            return kStopped;
        // Writable only means that the attempt is over. A refused connection gets here too, and
        // the pending error tells them apart.
        if (result == PollResult::Ready && Qiv::Net::PendingError(m_socket.Get()) == 0)
            return 1;
    }
    _closesocket();
    return kFailed;
}

int CTCP::_connectQuit()
{
    m_quit.request_stop();
    return 0;
}

int CTCP::_send(const char* buf, int len, int flags)
{
    if (len < 0)
        return kFailed;
    if (Qiv::WaitWritable(m_socket.Get(), {}, Qiv::After(kWaitTime)) != PollResult::Ready)
        return 0;
    const ssize_t sent = ::send(m_socket.Get(), buf, len, flags | MSG_NOSIGNAL);
    return sent < 0 && WouldBlock() ? 0 : static_cast<int>(sent);
}

int CTCP::_recv(char* buf, int size, int /*flags*/)
{
    if (!m_socket)
        return 0;
    const PollResult result = Qiv::WaitReadable(m_socket.Get(), {}, Qiv::After(kWaitTime));
    if (result == PollResult::Timeout)
        return 0;
    if (result != PollResult::Ready || size < 0)
        return kFailed;
    const ssize_t received = ::recv(m_socket.Get(), buf, size, 0);
    if (received < 0)
        return WouldBlock() ? 0 : kFailed;
    // A closed peer needs a code of its own, as 0 from here means that nothing has come yet.
    return received == 0 ? kPeerClosed : static_cast<int>(received);
}

int CTCP::_closesocket()
{
    m_socket.Reset();
    return 1;
}

PollResult CTCP::WaitReadable(const std::stop_token& stop, Qiv::Deadline deadline) const
{
    return Qiv::WaitReadable(m_socket.Get(), stop, deadline);
}

size_t CTCP::SendAll(Qiv::ByteView bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_DONTWAIT keeps this call from blocking whatever the socket's mode, so a full buffer
        // shows up below and is counted as a wait.
        const ssize_t sent = ::send(m_socket.Get(), &bytes[done], bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += sent;
            continue;
        }
        if (!WouldBlock())
            break;
        m_waits.fetch_add(1, std::memory_order_relaxed);
        m_waiting.store(true, std::memory_order_relaxed);
        // No deadline and no stop: this ends when room comes or the connection does, which is why
        // Shutdown must be able to wake it.
        const PollResult room = Qiv::WaitWritable(m_socket.Get(), {});
        m_waiting.store(false, std::memory_order_relaxed);
        if (room != PollResult::Ready)
            break;
    }
    return done;
}

ssize_t CTCP::SendNow(Qiv::ByteView bytes) const
{
    const ssize_t sent = ::send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent < 0 && WouldBlock() ? 0 : sent;
}

void CTCP::GiveUpAfter(std::chrono::milliseconds patience) const
{
    const auto ms = static_cast<unsigned>(patience.count());
    ::setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
}

uint64_t CTCP::BytesTaken() const
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(m_socket.Get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_bytes_acked : 0;
}

uint64_t CTCP::BytesWaiting() const
{
    // Counts bytes until they are acknowledged, so those already sent but still under way are
    // included.
    int waiting = 0;
    return ::ioctl(m_socket.Get(), SIOCOUTQ, &waiting) == 0 && waiting > 0 ? static_cast<uint64_t>(waiting) : 0;
}

void CTCP::Shutdown() const
{
    ::shutdown(m_socket.Get(), SHUT_RDWR);
}
