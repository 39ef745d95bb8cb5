#include "live/CTCP.h"

#include "base/Socket.h"

#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

using Qiv::PollResult;

namespace {

constexpr std::chrono::milliseconds kWaitTime{10};
constexpr std::chrono::milliseconds kConnectTime{3020};

bool WouldBlock()
{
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
        if (result == PollResult::Stopped)
            return kStopped;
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

size_t CTCP::SendAll(Qiv::ByteView bytes, Qiv::Clock::duration patience) const
{
    size_t done = 0;
    bool outOfPatience = false;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(m_socket.Get(), &bytes[done], bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += sent;
            outOfPatience = false;
        } else if (!WouldBlock() || outOfPatience) {
            break;
        } else {
            // A socket counts as writable only with much room, so a slow peer gets one more send after the time-out.
            outOfPatience = Qiv::WaitWritable(m_socket.Get(), {}, Qiv::After(patience)) != PollResult::Ready;
        }
    }
    return done;
}

ssize_t CTCP::SendNow(Qiv::ByteView bytes) const
{
    const ssize_t sent = ::send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent < 0 && WouldBlock() ? 0 : sent;
}

void CTCP::Shutdown() const
{
    ::shutdown(m_socket.Get(), SHUT_RDWR);
}
