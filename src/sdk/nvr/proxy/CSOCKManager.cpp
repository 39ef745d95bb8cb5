#include "sdk/nvr/proxy/CSOCKManager.h"

#include "sdk/nvr/protocol/NvrFrame.h"

#include <sys/socket.h>

#include <algorithm>

namespace QivSdk {

int CSOCKManager::addSocket(rdtSock client)
{
    std::lock_guard lock(m_mutex);
    m_clients.push_back(std::move(client));
    return static_cast<int>(m_clients.size());
}

int CSOCKManager::listSize() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_clients.size());
}

std::vector<rdtSock> CSOCKManager::getAllRdtSock() const
{
    std::lock_guard lock(m_mutex);
    return m_clients;
}

std::vector<int> CSOCKManager::getSockList() const
{
    std::vector<int> fds;
    for (const rdtSock& client : getAllRdtSock())
        fds.push_back(client.Fd());
    return fds;
}

std::optional<rdtSock> CSOCKManager::Find(const Matches& matches) const
{
    std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find_if(m_clients, matches);
    return found != m_clients.end() ? std::optional(*found) : std::nullopt;
}

std::optional<rdtSock> CSOCKManager::getClientSock(const std::string& uid, int role, int channel) const
{
    return Find(
        [&](const rdtSock& client) { return client.role == role && client.channel == channel && client.uid == uid; });
}

int CSOCKManager::getClientSockfd(const std::string& uid, int role, int channel) const
{
    const auto client = getClientSock(uid, role, channel);
    return client ? client->Fd() : 0;
}

std::optional<rdtSock> CSOCKManager::getClientSockInfo(int fd) const
{
    return Find([fd](const rdtSock& client) { return client.Fd() == fd; });
}

std::optional<rdtSock> CSOCKManager::getCtrlRDTInfo(const std::string& uid) const
{
    return Find([&](const rdtSock& client) { return client.uid == uid; });
}

bool CSOCKManager::DeleteFirst(const Matches& matches)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find_if(m_clients, matches);
    if (found == m_clients.end())
        return false;
    ::shutdown(found->Fd(), SHUT_RDWR);
    m_clients.erase(found);
    return true;
}

int CSOCKManager::deleteSocket(int fd)
{
    return DeleteFirst([fd](const rdtSock& client) { return client.Fd() == fd; }) ? 1 : 0;
}

int CSOCKManager::deleteAllSocketByUId(const std::string& uid)
{
    while (DeleteFirst([&](const rdtSock& client) { return client.uid == uid; })) {
    }
    return listSize();
}

int CSOCKManager::deleteCtrlSocket(const std::string& uid)
{
    const bool deleted = DeleteFirst([&](const rdtSock& client) {
        return client.uid == uid && client.role == static_cast<int>(Protocol::NVR::Role::Control);
    });
    return deleted ? 0 : listSize();
}

int CSOCKManager::ForgetChannel(const std::string& uid, int rdtSock::*rdt)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find(m_clients, uid, &rdtSock::uid);
    if (found == m_clients.end())
        return -1;
    (*found).*rdt = -1;
    return 0;
}

} // namespace QivSdk
