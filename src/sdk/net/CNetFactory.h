#pragma once

#include "sdk/net/I_Sock.h"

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
};

} // namespace QivSdk
