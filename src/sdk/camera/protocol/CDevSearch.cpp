#include "sdk/camera/protocol/CDevSearch.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/CQivLog.h"
#include "base/Poll.h"
#include "base/SdkText.h"
#include "base/Socket.h"
#include "sdk/camera/protocol/Wire.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace QivSdk {
namespace {

using namespace Protocol::H264;

constexpr std::chrono::seconds kSearchPeriod{3};
constexpr std::chrono::seconds kNodeLifetime{8};
constexpr size_t kMaxNodes = 1024; // anyone on the LAN can answer, under any number of IDs

Qiv::CFd OpenBroadcastSocket()
{
    Qiv::CFd fd = Qiv::Net::OpenSocket(SOCK_DGRAM);
    if (!fd || !Qiv::Net::Enable(fd.Get(), SOL_SOCKET, SO_BROADCAST)) {
        QIV_LOG_ERROR("CDevSearch: no socket, errno=%d", errno);
        return {};
    }
    return fd;
}

// A failure needs no handling: without a network there is nobody to find, and the next search tries again.
void Broadcast(int fd)
{
    Qiv::CByteWriter search;
    search.Append(kDiscoveryMagic).U16Le(kDiscoverySearch).U16Le(0);
    const sockaddr_in everyone = Qiv::Net::MakeAddress(INADDR_BROADCAST, kDiscoveryPort);
    sendto(fd, search.View().data(), search.Size(), 0, reinterpret_cast<const sockaddr*>(&everyone), sizeof everyone);
}

template <size_t N>
void Terminate(char (&field)[N])
{
    field[N - 1] = '\0';
}

} // namespace

CDevSearch& CDevSearch::TheSearch()
{
    // Never destroyed, since a program may exit without stopping the SDK.
    static auto* const search = new CDevSearch;
    return *search;
}

CDevSearch* CDevSearch::GetInstance()
{
    CDevSearch& search = TheSearch();
    std::lock_guard lock(search.m_threadMutex);
    if (!search.m_thread.IsThreadRun())
        search.m_thread.Start("lan-search", [&search](const std::stop_token& stop) { search.Search(stop); });
    return &search;
}

void CDevSearch::ReleaseInstance()
{
    CDevSearch& search = TheSearch();
    std::lock_guard threadLock(search.m_threadMutex);
    search.m_thread.Stop();
    std::lock_guard listLock(search.m_listMutex);
    search.m_list.clear();
}

std::vector<QIVDISCOVERY_NODE> CDevSearch::GetNodes() const
{
    std::lock_guard lock(m_listMutex);
    const auto now = Qiv::Clock::now();
    std::vector<QIVDISCOVERY_NODE> nodes;
    for (const Heard& heard : m_list) {
        if (now <= heard.expiry)
            nodes.push_back(heard.node);
    }
    return nodes;
}

int CDevSearch::GetSearchNode(QIVDISCOVERY_NODE* nodes, int* count) const
{
    const auto current = GetNodes();
    *count = std::clamp(*count, 0, static_cast<int>(current.size()));
    std::copy_n(current.begin(), *count, nodes);
    return 0;
}

std::optional<QIVDISCOVERY_NODE> CDevSearch::ParseAnswer(Qiv::ByteView packet)
{
    Qiv::CByteReader reader(packet);
    if (Qiv::AsText(reader.Take(kDiscoveryMagic.size())) != kDiscoveryMagic || reader.U16Le() != kDiscoveryAnswer)
        return std::nullopt;
    Qiv::CByteReader payload(reader.Take(reader.U16Le()));
    auto node = payload.Record<QIVDISCOVERY_NODE>();
    if (!payload.Ok())
        return std::nullopt;
    Terminate(node.mac);
    Terminate(node.name);
    Terminate(node.uid);
    StrToUpper(node.mac);
    return node;
}

void CDevSearch::Search(const std::stop_token& stop)
{
    Qiv::CFd fd;
    while (!stop.stop_requested()) {
        const Qiv::Deadline nextSearch = Qiv::After(kSearchPeriod);
        if (!fd)
            fd = OpenBroadcastSocket();
        if (fd)
            Broadcast(fd.Get());
        while (Qiv::Clock::now() < nextSearch &&
               Qiv::WaitReadable(fd.Get(), stop, nextSearch) == Qiv::PollResult::Ready) {
            std::array<uint8_t, 1024> packet;
            const ssize_t size = recv(fd.Get(), packet.data(), packet.size(), 0);
            if (const auto node = ParseAnswer(std::span(packet).first(std::max<ssize_t>(size, 0))))
                Remember(*node);
        }
        Qiv::PauseUntil(stop, nextSearch);
    }
}

void CDevSearch::Remember(const QIVDISCOVERY_NODE& node)
{
    std::lock_guard lock(m_listMutex);
    const auto now = Qiv::Clock::now();
    std::erase_if(m_list, [now](const Heard& heard) { return now > heard.expiry; });

    const Heard fresh{node, now + kNodeLifetime};
    const auto known =
        std::ranges::find_if(m_list, [&](const Heard& heard) { return !strcmp(heard.node.mac, node.mac); });
    if (known != m_list.end())
        *known = fresh;
    else if (m_list.size() < kMaxNodes)
        m_list.push_back(fresh);
}

std::string AddressText(const QIVDISCOVERY_NODE& node)
{
    const in_addr address{node.ip};
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace QivSdk
