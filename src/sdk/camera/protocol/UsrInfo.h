#pragma once

#include "base/CGuarded.h"
#include "qiv/sdk.h"

#include <cstdint>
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
using CSharedUsrInfo = Qiv::CGuarded<tagUsrInfo>;

} // namespace QivSdk::Protocol
