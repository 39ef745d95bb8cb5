// What a connect does next. These rules have no socket and no clock: they read the state that the tasks and the
// message handlers leave.
#pragma once

#include "idlink/Types.h"

#include <optional>

namespace Qiv::IdLink {

// Finding the device's servers over UDP.
enum class UdpState {
    PreCheckUnanswered = -3,
    HelloUnanswered,
    QueryUnanswered,
    Idle,
    Querying,
    HasRecord,
    Greeting,
    Greeted,
    PreChecking,
    PreChecked,
};

// The same over TCP, and then the TCP relay. The order is that of progress.
enum class TcpState {
    Idle,
    AwaitingMaster = 2,
    NoMaster,
    Querying,
    HasRecord,
    QueryUnanswered,
    AwaitingServer,
    NoServer,
    PreChecking,
    PreChecked,
    PreCheckUnanswered,
    RequestingRelay,
    Provisional,
    RelayUnanswered,
    Accepted,
    RequestingInfo,
    InfoUnanswered,
    Relayed,
};

enum class LanState {
    GivenUp = -1,
    Idle,
    Searching,
    Skipped,
    Knocking,     // An old device has answered.
    Accepted = 5, // A device has accepted, and waits for the client's first packet.
    Connected,
};

enum class P2pState {
    TimedOut = -1,
    Idle,
    Punching,
    Skipped,
    Connected,
};

enum class RelayState {
    TimedOut = -1,
    Idle,
    Requesting,
    Provisional,
    Accepted,
    RequestingInfo,
    Relayed,
};

enum class NetworkTest {
    Running,
    Failed,
    Reachable,
};

// Whether the device can be punched to and relayed to at the same time.
enum class DeviceMode {
    Unknown,
    Parallel,
    Sequential,
};

enum class ConnectPhase {
    Idle,
    Finding,
    Udp,
    TcpRelay,
};

namespace Nat {
constexpr int kOpen = 1;
constexpr int kKeepsPort = 2;
constexpr int kChangesPort = 3;
constexpr int kTcpOnly = 10;
// The sums of both ends' types.
constexpr int kOneChangesPort = kKeepsPort + kChangesPort;
constexpr int kBothChangePort = 2 * kChangesPort;
} // namespace Nat

struct Refusals {
    bool byDevice = false;
    bool uid = false;
    bool notPermitted = false;
    bool tcpRelay = false;
    bool relay = false;
    bool byServer = false;
};

struct ConnectState {
    ConnectPhase phase = ConnectPhase::Idle;
    UdpState udp = UdpState::Idle;
    TcpState tcp = TcpState::Idle;
    LanState lan = LanState::Idle;
    P2pState p2p = P2pState::Idle;
    RelayState relay = RelayState::Idle;
    NetworkTest network = NetworkTest::Running;
    DeviceMode deviceMode = DeviceMode::Unknown;
    Refusals refused{};
    // From when a ready TCP road no longer waits for UDP.
    Time tcpTakesOverAt = kNever;
};

// What the rules need to know besides.
struct ConnectFacts {
    bool stopped = false;
    bool parallelAllowed = true;
    bool tcpOnly = false;
    bool someServerMayKnowDevice = true;
    int peerProtocolVersion = 0;
    int ownNat = 0;
    int deviceNat = 0;
    Time now{};
};

enum class ConnectAction {
    Wait,
    Greet,
    PreCheck,
    EnterUdpPhase,
    EnterTcpRelay,
    Punch,
    PunchBriefly,
    SkipPunching,
    RequestUdpRelay,
    Succeed,
    Fail,
};

struct Decision {
    ConnectAction action = ConnectAction::Wait;
    int error = 0;

    bool operator==(const Decision&) const = default;
};

Decision Decide(const ConnectState& state, const ConnectFacts& facts);

} // namespace Qiv::IdLink
