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

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

constexpr uint16_t kDnsPort = 53;
constexpr int kAnswerTicks = 500;
constexpr size_t kMaxAnswer = 2048;

// Each server is asked from a socket of its own, so from a port of its own that a forger must guess. The socket is
// connected, so that a server that is not there says so at once instead of leaving the query unanswered. Any error
// that its socket reports (nobody listens, or a router forbids the way) drops that server alone.
struct Server {
    Qiv::CFd socket;
    sockaddr_in address{};
    int error = 0;
    bool Dropped() const { return error != 0; }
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
        const auto* to = reinterpret_cast<const sockaddr*>(&server.address);
        if (!server.socket || connect(server.socket.Get(), to, sizeof server.address) != 0 ||
            send(server.socket.Get(), query.data(), query.size(), 0) < 0) {
            QIV_LOG_ERROR("tiny dns:ERROR sendto%s", std::generic_category().message(errno).c_str());
            return {};
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

// The next datagram from the server: empty when there is none yet or the read failed, which marks the server.
Qiv::Bytes ReadDatagram(Server& server)
{
    Qiv::Bytes datagram(kMaxAnswer);
    const ssize_t length = recv(server.socket.Get(), datagram.data(), datagram.size(), 0);
    if (length < 0 && errno != EAGAIN && errno != EINTR) {
        server.error = errno;
        QIV_LOG_ERROR("tiny dns:ERROR recvfrom");
    }
    datagram.resize(static_cast<size_t>(std::max<ssize_t>(length, 0)));
    return datagram;
}

std::string ServerList(const std::vector<Server>& servers)
{
    std::string list;
    for (const Server& server : servers) {
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &server.address.sin_addr, dotted, sizeof dotted);
        list += (list.empty() ? "" : ", ") + std::string(dotted);
    }
    return list;
}

// The first datagram that answers the query. Others are passed over, and do not prolong the wait. Says why there is
// none in `failure`.
std::optional<Qiv::Bytes> RecvfromTimeOut(std::vector<Server>& servers, Qiv::ByteView query, Qiv::Deadline deadline,
                                          const std::stop_token& quit, std::string& failure)
{
    std::vector<pollfd> watched;
    for (const Server& server : servers)
        watched.push_back({server.socket.Get(), POLLIN, 0});

    do {
        const Qiv::PollResult woken = Qiv::Poll(watched, quit, deadline);
        if (woken == Qiv::PollResult::Failed) {
            QIV_LOG_ERROR("Recv error");
            failure = "the wait for the name servers failed";
            return std::nullopt;
        }
        if (woken != Qiv::PollResult::Ready)
            break;
        for (size_t n = 0; n < servers.size(); ++n) {
            if (servers[n].Dropped())
                continue;
            auto datagram = ReadDatagram(servers[n]);
            if (servers[n].Dropped())
                watched[n].fd = -1; // Poll passes over it from now on.
            else if (QivSdk::IsAnswerTo(datagram, query))
                return datagram;
        }
        if (std::ranges::all_of(servers, &Server::Dropped)) {
            const bool refused = std::ranges::all_of(servers, [](const Server& s) { return s.error == ECONNREFUSED; });
            failure = refused ? "no name server listens at " + ServerList(servers)
                              : "no answer could be read from the name servers (" + ServerList(servers) + ")";
            return std::nullopt;
        }
    } while (Qiv::Clock::now() < deadline);

    QIV_LOG_WARNING("Recv timeout");
    failure = quit.stop_requested() ? "cancelled" : "no name server answered within 5 s (" + ServerList(servers) + ")";
    return std::nullopt;
}

// Why an answer gives no address.
std::string WhyNoAddress(const Qiv::Bytes& answer, const std::vector<Server>& servers)
{
    const int code = answer.size() > 3 ? answer[3] & 0x0F : 0;
    const std::string from = " (" + ServerList(servers) + ")";
    if (code == 3)
        return "no such name" + from;
    return code == 0 ? "the name has no IPv4 address" + from
                     : Qiv::Format("the name server answered with code %d", code) + from;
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
    // Without fallback resolvers the system's servers have said all there is to say.
    const std::string systemFailure = m_failure;
    const int found = askFallback();
    if (!found && hasServers && fallback[0].empty() && fallback[1].empty())
        m_failure = systemFailure;
    return found;
}

int TinyDNSResolver::Resolve(const char* host, int length, char* out, const char* first, const char* second)
{
    const std::stop_token quit = m_quit.Token();
    if (quit.stop_requested()) {
        QIV_LOG_ERROR("m_Quit is true,can not resolve!");
        m_failure = "cancelled";
        return 0;
    }

    const std::string_view name = Qiv::TextOf(host, static_cast<size_t>(std::max(length, 0)));
    const Qiv::Bytes query = QivSdk::PakageDNS(name, QivSdk::Random<uint16_t>());
    if (query.empty() || !out) {
        QIV_LOG_ERROR("PakageDNS fail");
        m_failure = "it is not a host name";
        return 0;
    }

    const Qiv::Deadline deadline = QivSdk::CTick::DeadlineAfter(kAnswerTicks);
    std::vector<Server> servers = SendPakage(query, {first, second});
    if (servers.empty()) {
        QIV_LOG_ERROR("SendPakage fail");
        m_failure = "no name server could be asked";
        return 0;
    }

    const auto answer = RecvfromTimeOut(servers, query, deadline, quit, m_failure);
    const auto address = answer ? QivSdk::RecvAnalyse(*answer, query.size()) : std::nullopt;
    if (answer && !address)
        m_failure = WhyNoAddress(*answer, servers);
    return address && inet_ntop(AF_INET, address->data(), out, INET_ADDRSTRLEN) ? 1 : 0;
}
