#include "p2p/CDispatchRequester.h"

#include "p2p/io/Log.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "p2p_ds";
constexpr auto kFirstDelay = 100ms;
constexpr int kMaxRetries = 7;

} // namespace

CDispatchRequester::CDispatchRequester(const void* id, CEventLoop& loop, const std::vector<DispatchServer>& servers,
                                       Bytes packet, Completion done)
    : m_id(id), m_loop(loop), m_packet(std::move(packet)), m_done(std::move(done)), m_socket(loop),
      m_retryTimer(loop, [this] { OnRetryTimer(); }), m_delay(kFirstDelay)
{
    m_retryTimer.Arm(m_delay);
    for (int index = 0; index < std::ssize(servers); ++index) {
        const auto& [host, port] = servers[index];
        if (const auto literal = CAddress::Parse(host, port)) {
            AddTarget({*literal});
            continue;
        }
        P2P_LOG("get_addr_info_thread", "pj_getaddrinfo begin %p %d %s", m_id, index, host.c_str());
        m_resolvers.emplace_back(loop, host, port, AF_UNSPEC, [this, index](const std::vector<CAddress>& found) {
            P2P_LOG("get_addr_info_thread", "pj_getaddrinfo end %p %d %d", m_id, index,
                    found.empty() ? P2P_ERESOLVE : P2P_SUCCESS);
            if (found.empty())
                return P2P_LOG("on_get_addr_info", "on_get_addr_info failed %d", index);
            P2P_LOG("on_get_addr_info", "on_get_addr_info ok %d %s", index, found.front().Text().c_str());
            AddTarget({found.front(), m_loop.Now()});
        });
    }
}

CDispatchRequester::~CDispatchRequester()
{
    P2P_LOG(kSender, "dispatch_requester_on_destroy %p", m_id);
}

void CDispatchRequester::AddTarget(const Target& target)
{
    m_targets.push_back(target);
    if (!m_socket.IsOpen()) {
        const auto onDatagram = std::bind_front(&CDispatchRequester::OnDatagram, this);
        if (const int status = m_socket.OpenUdp(CAddress::Any(target.address.Family()), onDatagram))
            P2P_LOG(kSender, "create_p2p_dispatch_requester pj_grp_lock_create %d end", status);
    }
    m_socket.SendTo(target.address, m_packet);
}

void CDispatchRequester::OnRetryTimer()
{
    if (m_retries == kMaxRetries) {
        P2P_LOG(kSender, "on_request_timer_event timeout %p %d", m_id, m_retries);
        if (!std::exchange(m_bReported, true))
            m_done({P2P_ETIMEDOUT}, AF_UNSPEC);
        return;
    }

    P2P_LOG(kSender, "on_request_timer_event %p %d", m_id, m_retries);
    ++m_retries;
    m_delay *= 2;
    for (const auto& [address, resolvedAt] : m_targets) {
        if (!resolvedAt || m_loop.Now() - *resolvedAt >= m_delay)
            m_socket.SendTo(address, m_packet);
    }
    m_retryTimer.Arm(m_delay);
}

void CDispatchRequester::OnDatagram(const CAddress& from, ByteView datagram)
{
    if (std::ranges::count(m_targets, from, &Target::address) == 0)
        return;
    if (const auto reply = ReadDispatchReply(datagram); reply && !std::exchange(m_bReported, true)) {
        P2P_LOG(kSender, "on_request_data_recvfrom %p %d", m_id, reply->result);
        m_done(*reply, from.Family());
    }
}

} // namespace Qiv::P2p
