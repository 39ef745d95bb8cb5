#pragma once

#include "websocket/I_Sock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One request for a core. It waits, with port 0, until a core of its group reports; then it stands for that core.
struct _CORE_INFO_ {
    uint32_t port = 0;
    std::weak_ptr<I_Sock> page; // the connection that asked
    uint32_t groupId = 0;
};

// The requests that wait and the cores that run. Safe from any thread.
class CCoreInfo {
public:
    void Add(const _CORE_INFO_& record);

    // The group's first record.
    bool Find(uint64_t groupId, _CORE_INFO_* record) const;

    // Gives a core that is ready to a waiting request of its group, and returns that request.
    std::optional<_CORE_INFO_> Assign(uint32_t groupId, uint32_t port);

    // Removes the record of the group's core at that port.
    void Delete(uint64_t groupId, uint32_t port);

    // Removes the page's newest waiting request for the group.
    void Withdraw(uint32_t groupId, const I_Sock* page);

    // Removes every request that waits on the page.
    void Forget(const I_Sock* page);

private:
    mutable std::mutex m_mutex;
    std::vector<_CORE_INFO_> m_records;
};
