#pragma once

#include "idlink/session/Body.h"
#include "idlink/session/ConnectRules.h"
#include "idlink/session/Sockets.h"

#include <algorithm>
#include <bitset>
#include <list>

namespace Qiv::IdLink {

enum class SessionState { Released, Reserved, Connected, PeerClosed, TimedOut };
enum class Role { Client, Device };
// Best first.
enum class Path { Lan, P2p, UdpRelay, TcpRelay };
enum class TaskKind { Lan, FindOverUdp, Punch, UdpRelay, TcpRoad, NetworkTest, Upkeep, KeyExchange };

struct Channel {
    struct Datagram {
        uint16_t sequence;
        Bytes data;
    };

    struct Reliable {
        uint32_t lastSent = 0;
        uint32_t lastReceived = 0;
        std::optional<uint32_t> awaited; // While a write runs.
        bool acknowledged = false;
        bool aborted = false;
    };

    bool on = false;
    uint32_t sent = 0;
    uint32_t received = 0;
    uint16_t expectedSequence = 0;
    std::list<Datagram> queue;
    Reliable reliable;

    // A negative status, without data, says that the session has ended.
    std::function<void(ByteView data, int status)> onReceive;
    std::function<void()> onIdle;
    std::function<void(int reason)> onClose;
};

// One of the device's servers, as a connect deals with it.
struct ServerEntry {
    Address listed;
    bool viaUdp = false; // A master has named it over UDP.
    std::shared_ptr<CTcpSocket> tcp{};
    RelayState relay = RelayState::Idle;
    TcpState tcpState = TcpState::Idle;
    bool carries = false; // It was chosen to relay the session.
    bool deniesDevice = false;
    uint8_t version = 0;
};

struct Peer {
    uint8_t protocolVersion = 0;
    uint32_t libraryVersion = 0;
    int natType = 0;
    bool knowsPartial = false;
    Address wan;
};

// The peer's addresses, from a server's introduction.
struct Introduction {
    LanAddresses lan{};
    WanAddresses wan{};
    WanFlags wanFlags{};
};

struct KeyExchange {
    enum class Status {
        Idle,
        AwaitingChallenge,
        AwaitingKey,
        AwaitingProof,
        Verified,
        KeySent,
        ProofWrong,
        Done,
        Refused
    };

    Status status = Status::Idle;
    Secret challenge{};
    Secret expectedProof{};

    bool IsRunning() const { return status != Status::Idle && status < Status::Done; }
};

// One connection between a client and a device. A call that waits holds on to the record itself, so it sees
// SessionState::Released and never the next owner of the id.
struct Session : std::enable_shared_from_this<Session> {
    int id = 0;
    SessionState state = SessionState::Reserved;
    Role role = Role::Client;
    std::string uid;
    RandomId randomId;
    Peer peer;
    std::vector<std::pair<TaskKind, CTask>> tasks;
    IDLINK_SessionCloseCallback onEnd = nullptr;

    std::array<Link, 4> links; // By Path.
    std::optional<Path> path;
    uint8_t mode = IDLINK_MODE_P2P; // As reported to the servers.
    uint16_t relayId = 0;
    bool relayCarriesReliable = false;

    std::array<Channel, IDLINK_CHANNELS> channels;
    std::bitset<IDLINK_CHANNELS> hadData; // Since the idle callbacks last ran.
    bool scramblesPartially = false;
    unsigned silentSeconds = 0;
    int confirmationsLeft = 0;
    std::optional<Time> roundTripStart;
    std::optional<Millis> roundTrip;

    uint16_t clientSecureMode = IDLINK_SECURE_NEVER;
    uint16_t deviceSecureMode = IDLINK_SECURE_NEVER;
    KeyExchange exchange;
    std::optional<CAesKey> key;
    bool isCertified = false;

    // A client's connect.
    ConnectState connect;
    Time connectStart{};
    Time tcpStepStart{};
    bool stopRequested = false;
    std::optional<Introduction> introduction;
    TcpSockets masters;
    TcpSockets probes;
    std::vector<ServerEntry> servers;
    std::optional<size_t> firstAnsweringServer;

    bool handedToListener = false;

    bool IsOpen() const { return state == SessionState::Reserved || state == SessionState::Connected; }
    bool MayPunch() const { return IsOpen() && connect.p2p != P2pState::Skipped && connect.p2p != P2pState::TimedOut; }
    bool IsRelayed() const { return path >= Path::UdpRelay; }
    // Whether the device speaks the requests that carry a random id.
    bool DeviceIsNew() const { return connect.deviceMode == DeviceMode::Parallel; }
    bool LeadsTo(Address address) const { return std::ranges::count(links, address, &Link::peer) != 0; }
    Link& LinkOf(Path kind) { return links[static_cast<size_t>(kind)]; }
    Link CurrentLink() const { return path ? links[static_cast<size_t>(*path)] : Link{}; }
};

using SessionPtr = std::shared_ptr<Session>;

} // namespace Qiv::IdLink
