#include "sdk/net/CTCP.h"

#include "base/CQivLog.h"
#include "base/CTick.h"
#include "base/Poll.h"
#include "base/Socket.h"
#include "base/Text.h"
#include "sdk/net/ConnectionReport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace QivSdk {
namespace {

constexpr int kReceiveBufferSize = 65536;
constexpr auto kLongestAttempt = std::chrono::milliseconds(30200);
// A host that has not answered by then is most likely not there, or its answer was lost: the kernel sends its first
// SYN again only after a second.
constexpr auto kSilenceReported = std::chrono::milliseconds(700);

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The address of a dotted text or a name, or INADDR_NONE. A name that resolves is replaced by its address.
in_addr_t Resolve(TinyDNSResolver& resolver, char* host)
{
    if (!host)
        return INADDR_NONE;
    char dotted[INET_ADDRSTRLEN];
    if (inet_addr(host) == INADDR_NONE && resolver.DirectResolve(host, static_cast<int>(std::strlen(host)), dotted))
        std::memcpy(host, dotted, std::strlen(dotted) + 1);
    return inet_addr(host);
}

int ConnectFailed(int result, const char* name)
{
    QIV_LOG_ERROR("CTCP::Connect failed: %s!!", name);
    return result;
}

int ConnectRefused(int error, const std::string& peer)
{
    QIV_LOG_ERROR("CTCP::Connect(QIV_SOCK_GETOPT) failed: %d", error);
    ReportConnectionFailure(error == ECONNREFUSED
                                ? "Connection to " + peer + " refused: nothing listens on that port"
                                : "Connection to " + peer + " failed: " + std::generic_category().message(error));
    return _SOCKET_IPERROR;
}

int ConnectTimedOut(const std::string& peer)
{
    ReportConnectionFailure("No answer from " + peer);
    return _SOCKET_TIMEOUT;
}

// Repeats `attempt`, a send or receive that does not block, each time the descriptor is ready for `events`.
template <class Attempt>
int Transfer(int fd, short events, Qiv::Deadline deadline, const std::stop_token& stop, Attempt attempt)
{
    while (!stop.stop_requested()) {
        const int result = attempt();
        if (result != -1 || (errno != EAGAIN && errno != EINTR))
            return result;

        pollfd watched{fd, events, 0};
        const Qiv::PollResult woken = Qiv::Poll({&watched, 1}, stop, deadline);
        if (woken == Qiv::PollResult::Timeout)
            return 0;
        if (woken == Qiv::PollResult::Failed) {
            QIV_LOG_ERROR("CTCP::select failed: _SOCKET_ERROR!! error=%d", errno);
            return _SOCKET_ERROR;
        }
    }
    return _SOCKET_USERQUIT;
}

} // namespace

// Shared between the socket and the operations in flight on it.
struct CTCP::Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    ~Descriptor()
    {
        QIV_LOG_INFO("Begin Close Socket=%d", fd);
        const int result = close(fd);
        QIV_LOG_INFO("End Close Socket=%d ret=%d errno=%d", fd, result, result == 0 ? 0 : errno);
    }

    const int fd;
};

CTCP::CTCP()
{
    m_errorCodes.fill(-1);
}

CTCP::~CTCP() = default;

std::shared_ptr<CTCP::Descriptor> CTCP::Current() const
{
    std::lock_guard lock(m_mutex);
    return m_sock;
}

void CTCP::Replace(std::shared_ptr<Descriptor> descriptor)
{
    {
        std::lock_guard lock(m_mutex);
        m_sock.swap(descriptor);
    }
    if (descriptor.use_count() > 1)
        shutdown(descriptor->fd, SHUT_RDWR);
}

int CTCP::CreateSocket()
{
    // A standard stream that the process has closed stays plugged, or stray output would go to a device.
    int fd = -1;
    do {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    } while (fd >= 0 && fd <= STDERR_FILENO);

    Replace(fd >= 0 ? std::make_shared<Descriptor>(fd) : nullptr);
    m_resolver.PrepareParseDNS();
    QIV_LOG_INFO("create socket=%d", fd);
    return fd;
}

int CTCP::CreateSocketOnce()
{
    if (!Current()) {
        CTCP::CreateSocket();
        CTCP::SetOption(QIV_TRUE);
    }
    return CTCP::GetFd();
}

int CTCP::SetOption(QIV_BOOL on)
{
    if (const auto sock = Current(); sock && on) {
        SetNonBlocking(sock->fd);
        setsockopt(sock->fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferSize, sizeof kReceiveBufferSize);
        Qiv::Net::Enable(sock->fd, IPPROTO_TCP, TCP_NODELAY);
    }
    return _SOCKET_OK;
}

int CTCP::CloseSocket()
{
    Replace(nullptr);
    return _SOCKET_OK;
}

int CTCP::Connect(char* host, uint16_t port, uint64_t ticks)
{
    const Qiv::Deadline deadline = CTick::DeadlineAfter(static_cast<int64_t>(std::min<uint64_t>(ticks, INT_MAX)));
    const auto sock = Current();
    if (!sock)
        return _SOCKET_ERROR;

    // The resolver forgets a quit at each CreateSocket, while the socket's own flag stands.
    const std::stop_token quit = m_userQuit.Token();
    const in_addr_t ip = quit.stop_requested() ? INADDR_NONE : Resolve(m_resolver, host);
    if (quit.stop_requested())
        return ConnectFailed(_SOCKET_USERQUIT, "_SOCKET_USERQUIT");
    if (ip == INADDR_NONE) {
        ConnectFailed(_SOCKET_IPERROR, "_SOCKET_IPERROR");
        if (!host || !*host)
            ReportConnectionFailure("No address to connect to");
        else
            ReportConnectionFailure(Qiv::Format("Unknown host %s: %s", host, m_resolver.FailureReason().c_str()));
        return _SOCKET_IPERROR;
    }

    QIV_LOG_INFO("TCP::Connect m_sock=%d", sock->fd);
    SetNonBlocking(sock->fd);
    const int error = Qiv::Net::StartConnect(sock->fd, Qiv::Net::MakeAddress(ntohl(ip), port));
    if (error == 0) {
        ReportConnectionMade();
        return _SOCKET_OK;
    }
    QIV_LOG_INFO("connect errno=%d", error);
    const std::string peer = Qiv::Format("%s:%u", host, port);
    return error == EINPROGRESS ? AwaitConnection(sock->fd, deadline, quit, peer) : ConnectRefused(error, peer);
}

int CTCP::AwaitConnection(int fd, Qiv::Deadline deadline, const std::stop_token& quit, const std::string& peer)
{
    const Qiv::Deadline limit = Qiv::After(kLongestAttempt);
    // A login may give up before the attempt does: the log says so while it still waits.
    const Qiv::Deadline told = std::min(Qiv::After(kSilenceReported), std::min(deadline, limit));
    Qiv::PollResult woken = Qiv::WaitWritable(fd, quit, told);
    const bool isTold = woken == Qiv::PollResult::Timeout && told < std::min(deadline, limit);
    if (isTold) {
        ReportConnectionFailure("No answer from " + peer);
        woken = Qiv::WaitWritable(fd, quit, std::min(deadline, limit));
    }
    if (woken == Qiv::PollResult::Stopped)
        return ConnectFailed(_SOCKET_USERQUIT, "_SOCKET_USERQUIT");
    if (woken == Qiv::PollResult::Timeout && deadline <= limit) {
        ConnectFailed(_SOCKET_TIMEOUT, "_SOCKET_TIMEOUT");
        return isTold ? _SOCKET_TIMEOUT : ConnectTimedOut(peer);
    }
    if (woken != Qiv::PollResult::Ready) {
        const int error = errno;
        CloseSocket();
        QIV_LOG_ERROR("CTCP::Connect failed: _SOCKET_TIMEOUT!! errno=%d time.sec=%u time.usec_%u", error, 0U, 0U);
        return isTold ? _SOCKET_TIMEOUT : ConnectTimedOut(peer);
    }

    const int error = Qiv::Net::PendingError(fd);
    if (error != 0)
        return ConnectRefused(error, peer);
    ReportConnectionMade();
    return _SOCKET_OK;
}

int CTCP::RecvSome(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop)
{
    const auto sock = Current();
    if (!sock) {
        QIV_LOG_INFO("recv err by m_sock=%d", -1);
        return _SOCKET_ERROR;
    }
    if (buffer.empty())
        return 0;

    const int result = Transfer(sock->fd, POLLIN, deadline, stop, [&] {
        const ssize_t count = recv(sock->fd, buffer.data(), std::min<size_t>(buffer.size(), INT_MAX), MSG_DONTWAIT);
        return count == 0 ? _SOCKET_SERVERCLOSED : static_cast<int>(count);
    });
    if (result > 0 || result == -1)
        QIV_LOG_INFO("CTCP:RECV %d", result);
    return result;
}

int CTCP::SendSome(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop)
{
    const auto sock = Current();
    if (!sock) {
        QIV_LOG_INFO("send err by m_sock=%d", -1);
        return _SOCKET_ERROR;
    }
    return Transfer(sock->fd, POLLOUT, deadline, stop, [&] {
        const size_t size = std::min<size_t>(data.size(), INT_MAX);
        return static_cast<int>(send(sock->fd, data.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL));
    });
}

int CTCP::UserQuit()
{
    m_userQuit.Set();
    m_resolver.QuitParseDNS();
    return 0;
}

int CTCP::ResetUserQuit()
{
    m_userQuit.Clear();
    return 0;
}

int CTCP::GetFd()
{
    std::lock_guard lock(m_mutex);
    return m_sock ? m_sock->fd : -1;
}

} // namespace QivSdk
