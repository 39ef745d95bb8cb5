#pragma once

#include "base/CFd.h"
#include "sdk/nvr/proxy/IRdtSession.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace QivSdk {

// A client of the local proxy. Copies share the socket, so its number is not reused while any thread still has one.
struct rdtSock {
    std::string uid;
    std::shared_ptr<Qiv::CFd> socket;
    int ctrlRdt = -1;
    int mediaRdt = -1;
    int channel = 0;
    int role = 0;
    IRdtSession* session = nullptr;

    int Fd() const { return socket->Get(); }
};

using proxyRDTInfo = rdtSock;

// The clients of a relay, in the order of their arrival; a look-up gives the first that matches. Deleting a client
// ends its connection. Any thread may call any operation.
class CSOCKManager {
public:
    // The new number of clients.
    int addSocket(rdtSock client);
    int listSize() const;
    std::vector<rdtSock> getAllRdtSock() const;
    std::vector<int> getSockList() const;

    std::optional<rdtSock> getClientSock(const std::string& uid, int role, int channel) const;
    // 0 when there is none.
    int getClientSockfd(const std::string& uid, int role, int channel) const;
    std::optional<rdtSock> getClientSockInfo(int fd) const;
    std::optional<rdtSock> getCtrlRDTInfo(const std::string& uid) const;
    std::optional<rdtSock> getMediaRDTInfo(const std::string& uid) const { return getCtrlRDTInfo(uid); }

    // 1, or 0 for a descriptor that is no client's.
    int deleteSocket(int fd);
    // The number of clients left.
    int deleteAllSocketByUId(const std::string& uid);
    // Deletes the first control client and returns 0; without one, returns the number of clients.
    int deleteCtrlSocket(const std::string& uid);

    // The first client of the UID forgets that channel. 0, or -1 when there is none.
    int deleteCtrlRDTfd(const std::string& uid) { return ForgetChannel(uid, &rdtSock::ctrlRdt); }
    int deleteMediaRDTfd(const std::string& uid) { return ForgetChannel(uid, &rdtSock::mediaRdt); }

private:
    using Matches = std::function<bool(const rdtSock&)>;

    std::optional<rdtSock> Find(const Matches& matches) const;
    bool DeleteFirst(const Matches& matches);
    int ForgetChannel(const std::string& uid, int rdtSock::*rdt);

    mutable std::mutex m_mutex;
    std::vector<rdtSock> m_clients;
};

} // namespace QivSdk
