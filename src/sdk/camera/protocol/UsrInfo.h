#pragma once

#include "qiv/sdk.h"

#include <cstdint>
#include <mutex>

namespace QivSdk::Protocol {

// How a device is reached, and as whom. Texts are terminated.
struct tagUsrInfo {
    char ddns[128];
    char url[128]; // what the sockets connect to now: an address, a host name or a UID
    char ip[128];
    char uid[128];
    char usr[64];
    char pwd[64];
    uint16_t webPort; // these two go with `url`
    uint16_t mediaPort;
    uint16_t ipWebPort;
    uint16_t ipMediaPort;
    uint16_t ddnsWebPort;
    uint16_t ddnsMediaPort;
    char mac[16];
    QIVIPC_CONNECTTION_TYPE connectType; // once a camera has a protocol object: its CgiRoad
    QIVSTREAM_TYPE streamType;
};
static_assert(sizeof(tagUsrInfo) == 676);

// A session's one record, which the command layer and the protocol's threads both read and change.
class CSharedUsrInfo {
public:
    tagUsrInfo Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_record;
    }

    // Calls `change(tagUsrInfo&)` under the record's lock.
    template <class Change>
    void Update(Change change)
    {
        std::lock_guard lock(m_mutex);
        change(m_record);
    }

private:
    mutable std::mutex m_mutex;
    tagUsrInfo m_record{};
};

} // namespace QivSdk::Protocol
