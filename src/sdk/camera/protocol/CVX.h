#pragma once

#include "sdk/net/CTCP.h"

namespace QivSdk {

// A TCP connection to the local end of a P2P tunnel. It keeps one descriptor from CreateSocket until CloseSocket or a
// failed Connect.
class CVX final : public CTCP {
public:
    int CreateSocket() override { return CreateSocketOnce(); }
    int SetOption(QIV_BOOL /*on*/) override { return 0; }
    int GetFd() override { return 0; }
    int GetConnectType() override { return kConnectTypeVx; }

    // The next attempt may be to another port, which a descriptor that is still connecting could not reach.
    int Connect(char* host, uint16_t port, uint64_t ticks) override
    {
        const int result = CTCP::Connect(host, port, ticks);
        if (result != _SOCKET_OK)
            CloseSocket();
        return result;
    }
};

} // namespace QivSdk
