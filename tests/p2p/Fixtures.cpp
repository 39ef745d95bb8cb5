#include "p2p/Fixtures.h"

#include "base/Text.h"

#include <poll.h>

namespace Qiv::P2p {
namespace {

void Check(bool succeeded, const char* what)
{
    if (!succeeded)
        throw std::system_error(errno, std::generic_category(), what);
}

void Apply(int (*operation)(int, const sockaddr*, socklen_t), int fd, const CAddress& address)
{
    sockaddr_storage storage;
    const socklen_t length = address.ToSockaddr(storage);
    Check(operation(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0, "bind or connect");
}

uint16_t PortOf(int (*query)(int, sockaddr*, socklen_t*), int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    query(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return CAddress(reinterpret_cast<sockaddr*>(&storage)).Port();
}

} // namespace

Bytes FromHex(std::string_view hex)
{
    Bytes bytes;
    for (hex = Trim(hex); !hex.empty(); hex = Trim(hex.substr(2)))
        bytes.push_back(ParseNumber<uint8_t>(hex.substr(0, 2), 16).value());
    return bytes;
}

CAddress At(std::string_view host, uint16_t port)
{
    return CAddress::Parse(host, port).value();
}

void PrintTo(const CAddress& address, std::ostream* out)
{
    *out << address.Text();
}

std::string ThreadName()
{
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void CFakeTime::Pass(Clock::duration span)
{
    const Deadline end = m_now + span;
    while (NextExpiry() <= end) {
        m_now = NextExpiry();
        FireDue();
    }
    m_now = end;
}

void CFakeTime::Later(Clock::duration delay, std::function<void()> action)
{
    m_actions.emplace_back(*this, std::move(action)).Arm(delay);
}

bool AdvanceUntil(const std::function<bool()>& condition, Clock::duration step)
{
    return Test::WaitUntil([&] { return condition() || (Clock::Advance(step), false); });
}

CTestSocket::CTestSocket(int fd) : m_fd(fd)
{
    Check(fd >= 0, "socket");
    const timeval limit{Test::kPatience.count(), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

CTestSocket CTestSocket::Udp(const CAddress& local)
{
    CTestSocket result(socket(local.Family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
    Apply(bind, result.m_fd.Get(), local);
    return result;
}

CTestSocket CTestSocket::Listener(uint16_t port)
{
    CTestSocket result(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Apply(bind, result.m_fd.Get(), CAddress::Loopback(port));
    Check(listen(result.m_fd.Get(), SOMAXCONN) == 0, "listen");
    return result;
}

CTestSocket CTestSocket::ConnectedTo(uint16_t port)
{
    CTestSocket result(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Apply(connect, result.m_fd.Get(), CAddress::Loopback(port));
    return result;
}

CTestSocket CTestSocket::Accept() const
{
    return CTestSocket(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

uint16_t CTestSocket::Port() const
{
    return PortOf(getsockname, m_fd.Get());
}

uint16_t CTestSocket::PeerPort() const
{
    return PortOf(getpeername, m_fd.Get());
}

void CTestSocket::Write(std::string_view text) const
{
    Check(send(m_fd.Get(), text.data(), text.size(), MSG_NOSIGNAL) == std::ssize(text), "send");
}

std::string CTestSocket::Read(size_t count) const
{
    std::string text;
    while (text.size() < count) {
        char buffer[65536];
        const ssize_t size = recv(m_fd.Get(), buffer, std::min(sizeof buffer, count - text.size()), 0);
        Check(size >= 0 || errno == ECONNRESET, "recv");
        if (size <= 0)
            break;
        text.append(buffer, size);
    }
    return text;
}

void CTestSocket::SendTo(const CAddress& to, ByteView datagram) const
{
    sockaddr_storage storage;
    const socklen_t length = to.ToSockaddr(storage);
    Check(sendto(m_fd.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&storage), length) >= 0,
          "sendto");
}

std::pair<CAddress, Bytes> CTestSocket::Receive() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    Bytes datagram(2048);
    auto* from = reinterpret_cast<sockaddr*>(&storage);
    const ssize_t size = recvfrom(m_fd.Get(), datagram.data(), datagram.size(), 0, from, &length);
    Check(size >= 0, "recvfrom");
    datagram.resize(size);
    return {CAddress(from), datagram};
}

bool CTestSocket::IsReadable() const
{
    pollfd entry{m_fd.Get(), POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

CUser::CUser(const char* name, const std::function<void(p2p_transport_cfg&, p2p_transport_cb&)>& adjust)
{
    using Service = Test::CStandInP2pService;
    using T = p2p_transport*;
    p2p_transport_cb callbacks{
        [](T, int status, void* self) { Note(self, Format("create %d", status)); },
        [](T, int status, void* self) { Note(self, Format("server lost %d", status)); },
        [](T, int id, int status, void* self, void* own) {
            Note(self, Format("connect %d%s", status, own ? "" : " passive"), id);
        },
        [](T, int id, void* self, void*) { Note(self, "disconnect", id); },
        [](T, int id, void* self) { Note(self, "accept", id); },
        [](T, int, void* self, void*, const char* data, int size) {
            EXPECT_EQ(ThreadName(), "udt_recved");
            auto& user = *static_cast<CUser*>(self);
            if (user.onEvent)
                user.onEvent("data");
            const std::lock_guard lock(user.m_mutex);
            user.m_received.append(data, size);
        },
        [](T transport, unsigned short port, const char* remote) {
            char asked[64];
            int size = sizeof asked;
            if (p2p_proxy_get_remote_addr(transport, port, asked, &size) == P2P_SUCCESS) {
                EXPECT_STREQ(asked, remote);
            }
        },
    };
    p2p_transport_cfg config{.server = Service::kHost,
                             .port = Service::kPort,
                             .auto_user = name == nullptr,
                             .user = name,
                             .password = Service::kPassword,
                             .user_data = this,
                             .cb = &callbacks};
    if (adjust)
        adjust(config, callbacks);
    EXPECT_EQ(p2p_transport_create(&config, &m_transport), P2P_SUCCESS);
}

void CUser::Note(void* self, const std::string& line, int connId)
{
    EXPECT_EQ(ThreadName(), "p2p");
    auto& user = *static_cast<CUser*>(self);
    if (connId != 0) {
        const std::lock_guard lock(user.m_mutex);
        user.m_connId = connId;
    }
    if (user.onEvent)
        user.onEvent(line);
    const std::lock_guard lock(user.m_mutex);
    user.m_lines.push_back(line);
}

bool CUser::HasNews()
{
    const std::lock_guard lock(m_mutex);
    return !m_lines.empty();
}

std::string CUser::Next()
{
    if (!Test::WaitUntil([this] { return HasNews(); }))
        throw std::runtime_error("no callback came");
    const std::lock_guard lock(m_mutex);
    const std::string line = m_lines.front();
    m_lines.pop_front();
    return line;
}

std::string CUser::NextInTime()
{
    AdvanceUntil([this] { return HasNews(); });
    return Next();
}

int CUser::ConnId()
{
    const std::lock_guard lock(m_mutex);
    return m_connId;
}

std::string CUser::Received()
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

int CUser::Call(const char* name, CUser& callee)
{
    int connId = 0;
    EXPECT_EQ(p2p_transport_connect(m_transport, name, this, &connId), P2P_SUCCESS);
    EXPECT_EQ(Next(), "connect 0");
    EXPECT_EQ(callee.Next(), "accept");
    EXPECT_EQ(ConnId(), connId);
    return connId;
}

WithRunningLibrary::WithRunningLibrary()
{
    EXPECT_EQ(p2p_init(nullptr), P2P_SUCCESS);
    p2p_log_set_level(std::getenv("P2P_TEST_LOG") ? 4 : 0);
}

} // namespace Qiv::P2p
