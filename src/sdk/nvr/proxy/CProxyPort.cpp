#include "sdk/nvr/proxy/CProxyPort.h"

#include "base/CByteReader.h"
#include "base/CCondition.h"
#include "base/CQivLog.h"
#include "base/CTick.h"
#include "base/Socket.h"
#include "sdk/crypto/Random.h"
#include "sdk/nvr/protocol/NvrFrame.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace QivSdk {
namespace {

constexpr unsigned kPortRange = 10000;
constexpr int kBindAttempts = 50;
constexpr int kBacklog = 64;
constexpr Ticks kRetryPause{1};
constexpr Ticks kAnnouncementLimit{500};

// The socket counts as readable only once it holds this many bytes, or has ended.
void SetLeastReadable(int fd, int bytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

bool ParseMagic(Qiv::ByteView announcement, proxyRDTInfo& client)
{
    Qiv::CByteReader reader(announcement);
    client.channel = reader.I32Le();
    const auto role = Protocol::NVR::RoleOf(reader.Text(Protocol::NVR::kRoleMagicSize + 1));
    QIV_LOG_INFO("ParseMagic:  proxy recv ch(%d) magic: %s", client.channel, role ? MagicOf(*role) : "unknown");
    if (role)
        client.role = static_cast<int>(*role);
    return role.has_value();
}

std::optional<proxyRDTInfo> ReadAnnouncement(Qiv::CFd socket)
{
    std::array<uint8_t, kAnnouncementSize> announcement{};
    const ssize_t count = ::recv(socket.Get(), announcement.data(), announcement.size(), MSG_PEEK);
    if (count <= 0)
        QIV_LOG_ERROR(count == 0 ? "CP2PProxy::Recv: server closed" : "CP2PProxy::Recv: socket error");

    proxyRDTInfo client;
    if (count != std::ssize(announcement) || !ParseMagic(announcement, client))
        return std::nullopt;
    SetLeastReadable(socket.Get(), 1);
    ::recv(socket.Get(), announcement.data(), sizeof(int32_t), 0);
    client.socket = std::make_shared<Qiv::CFd>(std::move(socket));
    return client;
}

} // namespace

bool CProxyPort::Open(uint16_t firstPort)
{
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        if (Listen(static_cast<uint16_t>(firstPort + Random<unsigned>() % kPortRange)))
            return true;
        QIV_LOG_ERROR("P2PProxyWork bind or listen error, goto_reconnect!");
        Qiv::PauseUntil({}, Qiv::After(kRetryPause));
    }
    return false;
}

bool CProxyPort::Listen(uint16_t port)
{
    Qiv::CFd listener = Qiv::Net::OpenSocket(SOCK_STREAM);
    Qiv::Net::Enable(listener.Get(), SOL_SOCKET, SO_REUSEADDR);
    if (!Qiv::Net::Bind(listener.Get(), Qiv::Net::MakeAddress(INADDR_LOOPBACK, port))) {
        QIV_LOG_ERROR("P2PProxy bind port:0 error!");
        return false;
    }
    if (::listen(listener.Get(), kBacklog) != 0) {
        QIV_LOG_ERROR("P2PProxy Listen :%d error, errno:%d!", listener.Get(), errno);
        return false;
    }
    m_listener = std::move(listener);
    m_number = port;
    return true;
}

void CProxyPort::Close()
{
    m_listener.Reset();
    m_number = 0;
    m_arrivals.clear();
}

std::vector<proxyRDTInfo> CProxyPort::Accept(const std::stop_token& stop)
{
    std::vector<pollfd> watched;
    for (const Arrival& arrival : m_arrivals)
        watched.push_back({arrival.socket.Get(), POLLIN | POLLRDHUP, 0});
    watched.push_back({m_wakeup.Fd(), POLLIN, 0});
    watched.push_back({m_listener.Get(), POLLIN, 0});
    if (Qiv::Poll(watched, stop, m_arrivals.empty() ? Qiv::kNever : m_arrivals.front().deadline) ==
        Qiv::PollResult::Failed)
        Qiv::PauseUntil(stop, Qiv::After(kRetryPause));
    m_wakeup.Clear();

    std::vector<proxyRDTInfo> clients;
    for (size_t i = 0; i < m_arrivals.size(); ++i) {
        Arrival& arrival = m_arrivals[i];
        // One that gave up while there was no session would only confuse the recorder with its handshake.
        if (watched[i].revents == POLLIN) {
            if (auto client = ReadAnnouncement(std::move(arrival.socket)))
                clients.push_back(std::move(*client));
        } else if (watched[i].revents != 0 || Qiv::Clock::now() >= arrival.deadline) {
            arrival.socket.Reset();
        }
    }
    std::erase_if(m_arrivals, [](const Arrival& arrival) { return !arrival.socket; });
    if (watched.back().revents != 0)
        TakeArrival(stop);
    return clients;
}

void CProxyPort::TakeArrival(const std::stop_token& stop)
{
    Qiv::CFd socket(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket) {
        Qiv::PauseUntil(stop, Qiv::After(kRetryPause)); // Without descriptors the listener stays readable.
        return;
    }
    SetLeastReadable(socket.Get(), kAnnouncementSize);
    Qiv::Net::Enable(socket.Get(), IPPROTO_TCP, TCP_NODELAY);
    m_arrivals.push_back({std::move(socket), Qiv::After(kAnnouncementLimit)});
}

} // namespace QivSdk
