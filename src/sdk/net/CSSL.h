#pragma once

#include "sdk/net/CTCP.h"

namespace QivSdk {

// Holds the place of a TLS socket. It never connects and carries no data, so nothing meant for TLS leaves in the clear.
class CSSL : public CTCP {
public:
    int CreateSocket() override { return CreateSocketOnce(); }
    // 0, which is not _SOCKET_OK.
    int Connect(char* /*host*/, uint16_t /*port*/, uint64_t /*ticks*/) override { return 0; }
    int RecvSome(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop) override;
    int SendSome(std::span<const uint8_t>, Qiv::Deadline, const std::stop_token&) override { return 0; }
    int GetConnectType() override { return kConnectTypeTls; }
};

} // namespace QivSdk
