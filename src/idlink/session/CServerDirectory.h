#pragma once

#include "idlink/session/Address.h"

#include <array>
#include <deque>
#include <span>
#include <vector>

namespace Qiv::IdLink {

// Names a server list.
using ServerGroup = std::array<uint16_t, 3>;

// The masters, and what they have told: which group each device belongs to, and each group's servers.
class CServerDirectory {
public:
    static constexpr size_t kMasterCount = 8;
    using Masters = std::array<Address, kMasterCount>;

    // Each of `named` keeps its place, 0 as a gap. `appended` fills the gaps, its last address first.
    void SetMasters(std::span<const uint32_t> named, std::span<const uint32_t> appended = {});
    // With its gaps.
    const Masters& MasterTable() const { return m_masters; }
    std::vector<Address> UdpMasters() const;
    std::vector<Address> TcpMasters() const;

    // Stores the device's record, and merges `servers` into its group's list.
    void Learn(const std::string& uid, ServerGroup group, std::span<const Address> servers);
    void Forget(const std::string& uid);
    std::optional<ServerGroup> GroupOf(const std::string& uid) const;
    std::vector<Address> ServersOf(const std::string& uid) const;
    std::vector<Address> AllServers() const;
    // Whether `ip` is that of a master or of a listed server.
    bool IsServer(uint32_t ip) const;

    // Notes where `server` sees this host. When that is another port than at first, gives how often that has happened.
    uint32_t CountPortChange(Address server, Address seenAs);

private:
    struct Device {
        std::string uid;
        ServerGroup group;
    };

    struct Server {
        ServerGroup group;
        Address address;
        Address seenAs{};
        uint32_t portChanges = 0;
    };

    Masters m_masters{};
    std::deque<Device> m_devices; // Oldest first.
    std::vector<Server> m_servers;
    size_t m_groupCount = 0;
};

} // namespace Qiv::IdLink
