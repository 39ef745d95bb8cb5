#pragma once

#include "sdk/net/I_Sock.h"

#include <memory>

// 0, 1 and 4 are kinds as well, whose sockets are made elsewhere.
enum QIVNET_TYPE : int {
    QIVNET_TCP = 2,
    QIVNET_SSL = 3,
};

namespace QivSdk {

class CNetFactory {
public:
    // A new socket that the caller owns, or null for a kind that is not made here.
    static I_Sock* CreateNet(QIVNET_TYPE type);
    static void DeleteNet(I_Sock* socket);
    // A TCP socket that lives as long as any of its users.
    static std::shared_ptr<I_Sock> CreateSharedTcp() { return {CreateNet(QIVNET_TCP), DeleteNet}; }
};

} // namespace QivSdk
