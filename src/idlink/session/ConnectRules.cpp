#include "idlink/session/ConnectRules.h"

#include "idlink/idlink.h"

namespace Qiv::IdLink {
namespace {

using enum ConnectAction;

constexpr int kFirstVersionWithBusyMark = 7;

Decision Failure(int error)
{
    return {Fail, error};
}

bool IsLanOver(const ConnectState& s)
{
    return s.lan == LanState::GivenUp || s.lan == LanState::Skipped;
}

bool FoundNoMaster(TcpState tcp)
{
    return tcp == TcpState::NoMaster || tcp == TcpState::QueryUnanswered;
}

int Refusal(const ConnectState& s, const ConnectFacts& facts)
{
    if (facts.stopped)
        return IDLINK_ERR_STOPPED;
    if (s.refused.byDevice)
        return facts.peerProtocolVersion < kFirstVersionWithBusyMark ? IDLINK_ERR_OLD_DEVICE_REFUSED
                                                                     : IDLINK_ERR_DEVICE_REFUSED;
    if (s.refused.uid)
        return IDLINK_ERR_BAD_UID;
    if (s.refused.notPermitted)
        return IDLINK_ERR_NOT_PERMITTED;
    if (s.refused.byServer)
        return IDLINK_ERR_SERVER_REFUSED;
    if (s.refused.relay && (s.relay > RelayState::Requesting || s.tcp >= TcpState::Provisional))
        return IDLINK_ERR_RELAY_REFUSED;
    return 0;
}

// With UDP out of the running, the TCP road decides.
std::optional<Decision> FollowTcpRoad(TcpState tcp, int noMaster, int noServer, int unconfirmed)
{
    if (tcp == TcpState::PreChecked)
        return Decision{EnterTcpRelay};
    if (FoundNoMaster(tcp))
        return Failure(noMaster);
    if (tcp == TcpState::NoServer)
        return Failure(noServer);
    if (tcp == TcpState::PreCheckUnanswered)
        return Failure(unconfirmed);
    return std::nullopt;
}

std::optional<Decision> AfterUdpFailed(const ConnectState& s)
{
    if (s.udp != UdpState::QueryUnanswered) {
        const int error = s.udp == UdpState::HelloUnanswered ? IDLINK_ERR_NO_HELLO : IDLINK_ERR_UNCONFIRMED;
        return FollowTcpRoad(s.tcp, error, error, error);
    }
    const int noMaster = s.network == NetworkTest::Failed      ? IDLINK_ERR_NO_NETWORK
                         : s.network == NetworkTest::Reachable ? IDLINK_ERR_MASTERS_SILENT
                                                               : IDLINK_ERR_NO_TCP_SERVER;
    return FollowTcpRoad(s.tcp, noMaster, IDLINK_ERR_NO_TCP_SERVER, IDLINK_ERR_UNCONFIRMED);
}

Decision WhileFinding(const ConnectState& s, const ConnectFacts& facts)
{
    if (IsLanOver(s) && s.udp < UdpState::Idle) {
        if (const auto decision = AfterUdpFailed(s))
            return *decision;
    }

    const bool needNotAwaitLan = s.deviceMode == DeviceMode::Parallel || IsLanOver(s);
    const bool udpLags = s.udp == UdpState::Querying || facts.now >= s.tcpTakesOverAt;
    if (s.tcp == TcpState::PreChecked && !s.refused.tcpRelay && udpLags && needNotAwaitLan)
        return {EnterTcpRelay};

    if ((s.udp == UdpState::PreChecking || s.tcp == TcpState::PreChecking) && !facts.someServerMayKnowDevice)
        return Failure(IDLINK_ERR_DEVICE_ABSENT);

    if (facts.tcpOnly) {
        return FollowTcpRoad(s.tcp, IDLINK_ERR_NO_TCP_MASTER, IDLINK_ERR_NO_TCP_SERVER, IDLINK_ERR_UNCONFIRMED)
            .value_or(Decision{});
    }
    if (s.udp == UdpState::HasRecord)
        return {Greet};
    if (s.udp == UdpState::Greeted)
        return {PreCheck};
    return {s.udp == UdpState::PreChecked && needNotAwaitLan ? EnterUdpPhase : Wait};
}

bool IsPunchingOver(const ConnectState& s)
{
    return s.p2p == P2pState::Skipped || s.p2p == P2pState::TimedOut;
}

Decision InParallel(const ConnectState& s, const ConnectFacts& facts)
{
    if (IsPunchingOver(s) && s.relay == RelayState::TimedOut)
        return Failure(IDLINK_ERR_NO_PATH_FOUND);
    if (s.p2p == P2pState::Idle)
        return {facts.deviceNat == Nat::kTcpOnly ? SkipPunching : Punch};
    return {s.relay == RelayState::Idle ? RequestUdpRelay : Wait};
}

Decision InSequence(const ConnectState& s, const ConnectFacts& facts)
{
    if (s.relay == RelayState::TimedOut)
        return Failure(IDLINK_ERR_NO_PATH_FOUND);
    if (s.p2p == P2pState::Idle)
        return {facts.ownNat + facts.deviceNat < Nat::kOneChangesPort ? PunchBriefly : SkipPunching};
    return {IsPunchingOver(s) && s.relay == RelayState::Idle ? RequestUdpRelay : Wait};
}

Decision WhileRelayingOverTcp(const ConnectState& s)
{
    if (s.tcp == TcpState::RelayUnanswered || s.tcp == TcpState::InfoUnanswered)
        return Failure(IDLINK_ERR_NO_PATH_FOUND);
    return s.refused.tcpRelay ? Failure(IDLINK_ERR_NOT_PERMITTED) : Decision{};
}

} // namespace

Decision Decide(const ConnectState& s, const ConnectFacts& facts)
{
    if (const int error = Refusal(s, facts))
        return Failure(error);
    if (s.lan == LanState::Connected || s.p2p == P2pState::Connected || s.relay == RelayState::Relayed ||
        s.tcp == TcpState::Relayed)
        return {Succeed};

    if (s.phase == ConnectPhase::TcpRelay)
        return WhileRelayingOverTcp(s);
    if (s.phase != ConnectPhase::Udp)
        return WhileFinding(s, facts);
    return facts.parallelAllowed && s.deviceMode == DeviceMode::Parallel ? InParallel(s, facts) : InSequence(s, facts);
}

} // namespace Qiv::IdLink
