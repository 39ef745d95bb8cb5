// The requests by which users of a P2P server talk to it and, through it, to each other.
#pragma once

#include "base/Clock.h"
#include "p2p/stun/CStunMessage.h"

namespace Qiv::P2p {

// Which connection a data allocation serves.
struct CallIdentity {
    bool initiative = false; // this side is the caller
    uint32_t connId = 0;     // the caller's
    std::string remoteUser;

    bool operator==(const CallIdentity&) const = default;
};

enum class SessionResult : int {
    None = 0,
    Connected = 1,
    ExchangeFailed = -2,
    GatheringFailed = -3,
    SetUpFailed = -4,
    NegotiationFailed = -6,
    Refused = -7,
};

struct SessionReport {
    CallIdentity call;
    Clock::duration elapsed{};
    SessionResult result{};
    std::string guid;
    int connType = 0;
    CAddress localPublic;
    CAddress remotePublic;
};

// For a data allocation, or without `call` for the signalling allocation.
CStunMessage AllocateRequest(const std::optional<CallIdentity>& call);
CStunMessage ConnectRequest(std::string_view localUser, const CallIdentity& call);
CStunMessage ExchangeRequest(std::string_view description);
CStunMessage ReportRequest(const SessionReport& report);
CStunMessage DestroyedReportRequest(uint32_t connId, std::string_view guid);

struct IncomingCall {
    CallIdentity call;
    CStunMessage answer;
};

// Nothing for another request, or when an attribute is missing.
std::optional<IncomingCall> ReadConnectRequest(const CStunMessage& request);

} // namespace Qiv::P2p
