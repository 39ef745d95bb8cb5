#include "idlink/session/CServerDirectory.h"

#include <algorithm>

namespace Qiv::IdLink {
namespace {

constexpr uint16_t kMasterUdpPort = 10240;
constexpr std::array<uint16_t, CServerDirectory::kMasterCount> kMasterTcpPorts{21047, 8080, 80, 443, 8000, 80, 443, 80};
constexpr size_t kMaxDevices = 64;
constexpr size_t kMaxGroups = 32;

} // namespace

void CServerDirectory::SetMasters(std::span<const uint32_t> named, std::span<const uint32_t> appended)
{
    m_masters = {};
    for (size_t i = 0; i < std::min(named.size(), m_masters.size()); ++i) {
        if (named[i] != 0)
            m_masters[i] = {named[i], kMasterUdpPort};
    }
    for (auto ip = appended.rbegin(); ip != appended.rend(); ++ip) {
        const auto gap = std::ranges::find(m_masters, Address{});
        if (gap != m_masters.end() && std::ranges::count(m_masters, *ip, &Address::ip) == 0)
            *gap = {*ip, kMasterUdpPort};
    }
}

std::vector<Address> CServerDirectory::UdpMasters() const
{
    std::vector<Address> masters;
    std::ranges::copy_if(m_masters, std::back_inserter(masters), &Address::NamesHost);
    return masters;
}

std::vector<Address> CServerDirectory::TcpMasters() const
{
    std::vector<Address> masters;
    for (size_t i = 0; i < m_masters.size(); ++i) {
        if (m_masters[i].NamesHost())
            masters.push_back(m_masters[i].WithPort(kMasterTcpPorts[i]));
    }
    return masters;
}

void CServerDirectory::Learn(const std::string& uid, ServerGroup group, std::span<const Address> servers)
{
    if (servers.empty())
        return;
    Forget(uid);
    if (m_devices.size() == kMaxDevices)
        m_devices.pop_front();
    m_devices.push_back({uid, group});

    if (std::ranges::count(m_servers, group, &Server::group) == 0) {
        if (m_groupCount == kMaxGroups)
            return;
        ++m_groupCount;
    }
    for (const Address address : servers) {
        if (std::ranges::none_of(m_servers, [&](const Server& s) { return s.group == group && s.address == address; }))
            m_servers.push_back({group, address});
    }
}

void CServerDirectory::Forget(const std::string& uid)
{
    std::erase_if(m_devices, [&](const Device& device) { return device.uid == uid; });
}

std::optional<ServerGroup> CServerDirectory::GroupOf(const std::string& uid) const
{
    const auto device = std::ranges::find(m_devices, uid, &Device::uid);
    return device == m_devices.end() ? std::nullopt : std::optional(device->group);
}

std::vector<Address> CServerDirectory::ServersOf(const std::string& uid) const
{
    const auto group = GroupOf(uid);
    std::vector<Address> servers;
    for (const Server& server : m_servers) {
        if (server.group == group)
            servers.push_back(server.address);
    }
    return servers;
}

std::vector<Address> CServerDirectory::AllServers() const
{
    std::vector<Address> servers;
    std::ranges::transform(m_servers, std::back_inserter(servers), &Server::address);
    return servers;
}

bool CServerDirectory::IsServer(uint32_t ip) const
{
    return ip != 0 && (std::ranges::count(m_masters, ip, &Address::ip) != 0 ||
                       std::ranges::any_of(m_servers, [ip](const Server& s) { return s.address.ip == ip; }));
}

uint32_t CServerDirectory::CountPortChange(Address server, Address seenAs)
{
    const auto entry = std::ranges::find(m_servers, server, &Server::address);
    if (entry == m_servers.end())
        return 0;
    if (entry->seenAs.port == 0 || entry->seenAs.ip != seenAs.ip)
        entry->seenAs = seenAs;
    return entry->seenAs == seenAs ? 0 : ++entry->portChanges;
}

} // namespace Qiv::IdLink
