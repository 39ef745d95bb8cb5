#include "sdk/net/TinyDNSResolver.h"

#include "base/Bytes.h"
#include "base/CQivLog.h"
#include "base/CTick.h"
#include "base/Poll.h"
#include "base/SdkText.h"
#include "base/Settings.h"
#include "base/Socket.h"
#include "base/Text.h"
#include "sdk/crypto/Random.h"
#include "sdk/net/DnsMessage.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace {

constexpr uint16_t kDnsPort = 53;
constexpr int kAnswerTicks = 500;
constexpr size_t kMaxAnswer = 2048;

// Each server is asked from a socket of its own, so from a port of its own that a forger must guess.
struct Server {
    Qiv::CFd socket;
    sockaddr_in address{};
};

// The servers that were asked. None when there is nobody to ask, or a send failed.
std::vector<Server> SendPakage(Qiv::ByteView query, std::initializer_list<const char*> addresses)
{
    std::vector<Server> servers;
    for (const char* address : addresses) {
        Server server;
        server.address.sin_family = AF_INET;
        server.address.sin_port = htons(kDnsPort);
        if (!address || inet_pton(AF_INET, address, &server.address.sin_addr) != 1)
            continue;
        server.socket = Qiv::Net::OpenSocket(SOCK_DGRAM);
        if (!server.socket || sendto(server.socket.Get(), query.data(), query.size(), 0,
                                     reinterpret_cast<const sockaddr*>(&server.address), sizeof server.address) < 0) {
            QIV_LOG_ERROR("tiny dns:ERROR sendto%s", std::generic_category().message(errno).c_str());
            return {};
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

// The next datagram on the server's socket: empty when there is none or someone else sent it, nothing on a failure.
std::optional<Qiv::Bytes> ReadDatagram(const Server& server)
{
    Qiv::Bytes datagram(kMaxAnswer);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t length =
        recvfrom(server.socket.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (length < 0 && errno != EAGAIN && errno != EINTR)
        return std::nullopt;
    const bool fromServer = length > 0 && from.sin_addr.s_addr == server.address.sin_addr.s_addr &&
                            from.sin_port == server.address.sin_port;
    datagram.resize(fromServer ? static_cast<size_t>(length) : 0);
    return datagram;
}

// The first datagram that answers the query. Others are passed over, and do not prolong the wait.
std::optional<Qiv::Bytes> RecvfromTimeOut(const std::vector<Server>& servers, Qiv::ByteView query,
                                          Qiv::Deadline deadline, const std::stop_token& quit)
{
    std::vector<pollfd> watched;
    for (const Server& server : servers)
        watched.push_back({server.socket.Get(), POLLIN, 0});

    do {
        const Qiv::PollResult woken = Qiv::Poll(watched, quit, deadline);
        if (woken == Qiv::PollResult::Failed) {
            QIV_LOG_ERROR("Recv error");
            return std::nullopt;
        }
        if (woken != Qiv::PollResult::Ready)
            break;
        for (const Server& server : servers) {
            auto datagram = ReadDatagram(server);
            if (!datagram)
                QIV_LOG_ERROR("tiny dns:ERROR recvfrom");
            if (!datagram || QivSdk::IsAnswerTo(*datagram, query))
                return datagram;
        }
    } while (Qiv::Clock::now() < deadline);

    QIV_LOG_WARNING("Recv timeout");
    return std::nullopt;
}

} // namespace

int TinyDNSResolver::DirectResolve(const char* host, int length, char* out)
{
    if (!host || !out || length < 1)
        return 0;

    std::vector<std::string> fallback = Qiv::Settings::Get().fallbackResolvers;
    fallback.resize(2);
    const auto askFallback = [&] { return Resolve(host, length, out, fallback[0].c_str(), fallback[1].c_str()); };

    char first[QivSdk::kAddressTextSize] = "";
    char second[QivSdk::kAddressTextSize] = "";
    const bool hasServers = QivSdk::GetDDnsServer(first, second, m_resolverFile.c_str()) != 0;
    if (hasServers ? Resolve(host, length, out, first, second) : askFallback())
        return 1;
    return askFallback();
}

int TinyDNSResolver::Resolve(const char* host, int length, char* out, const char* first, const char* second)
{
    const std::stop_token quit = m_quit.Token();
    if (quit.stop_requested()) {
        QIV_LOG_ERROR("m_Quit is true,can not resolve!");
        return 0;
    }

    const std::string_view name = Qiv::TextOf(host, static_cast<size_t>(std::max(length, 0)));
    const Qiv::Bytes query = QivSdk::PakageDNS(name, QivSdk::Random<uint16_t>());
    if (query.empty() || !out) {
        QIV_LOG_ERROR("PakageDNS fail");
        return 0;
    }

    const Qiv::Deadline deadline = QivSdk::CTick::DeadlineAfter(kAnswerTicks);
    const std::vector<Server> servers = SendPakage(query, {first, second});
    if (servers.empty()) {
        QIV_LOG_ERROR("SendPakage fail");
        return 0;
    }

    const auto answer = RecvfromTimeOut(servers, query, deadline, quit);
    const auto address = answer ? QivSdk::RecvAnalyse(*answer, query.size()) : std::nullopt;
    return address && inet_ntop(AF_INET, address->data(), out, INET_ADDRSTRLEN) ? 1 : 0;
}
