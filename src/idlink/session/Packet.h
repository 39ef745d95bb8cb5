#pragma once

#include "idlink/Types.h"

#include <optional>

namespace Qiv::IdLink {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxPayload = 1400;

constexpr uint8_t kProtocolVersion = 16;
// From this version on, peers and servers speak the messages that carry a client's full random id.
constexpr uint8_t kNewFormVersion = 10;

enum class Msg : uint16_t {
    UidRefused = 0x0008,
    TcpRelayRefused = 0x000A,
    QueryDevice = 0x000B,
    DeviceRecord = 0x000C,
    QueryReachable = 0x000D,
    LoginAck = 0x0102,
    RelayKnock = 0x0103,
    Login = 0x0105,
    LoginAnswer = 0x0106,
    LoginReachable = 0x0108,
    LoginFlagOn = 0x0109,
    LoginFlagOff = 0x010A,
    P2pRequest = 0x0203,
    RelayRequest = 0x0205,
    RelayAnswer = 0x0206,
    SessionInfoRequest = 0x0209,
    PreCheck = 0x0211,
    PreCheckAnswer = 0x0212,
    PreCheckRefused = 0x0213,
    DeviceUnknown = 0x0227,
    PunchTo = 0x0301,
    SessionInfo = 0x0303,
    SessionInfoReply = 0x030C,
    Knock = 0x0401,
    KnockReply = 0x0402,
    KnockConfirm = 0x0404,
    DataToDevice = 0x0407,
    DataToClient = 0x0408,
    CloseToDevice = 0x0417,
    CloseToClient = 0x0418,
    AliveToDevice = 0x0427,
    AliveToClient = 0x0428,
    RelayedClientData = 0x0501,
    DeviceDataToRelay = 0x0502,
    RelayedDeviceData = 0x0503,
    ClientDataToRelay = 0x0504,
    RelayedClientClose = 0x0511,
    DeviceCloseToRelay = 0x0512,
    RelayedDeviceClose = 0x0513,
    ClientCloseToRelay = 0x0514,
    RelayedClientAlive = 0x0521,
    DeviceAliveToRelay = 0x0522,
    RelayedDeviceAlive = 0x0523,
    ClientAliveToRelay = 0x0524,
    LanSearch = 0x0601,
    LanSearchAnswer = 0x0602,
    LanSearchWithPass = 0x0603,
    ConnectSuccess = 0x0801,
    CapabilityQuery = 0x0802,
    CapabilityAnswer = 0x0803,
    ConnectReport = 0x0804,
    ErrorReport = 0x0805,
    DiagnosticHello = 0x0A01,
    DiagnosticHelloAnswer = 0x0A02,
    DiagnosticHelloAck = 0x0A03,
    Ping = 0x0A07,
    PingAnswer = 0x0A08,
    DiagnosticReport = 0x1001,
    CapableDeviceRecord = 0x1005,
    DiagnosticReachable = 0x1006,
    TcpHello = 0x8001,
    Hello = 0x8003,
    HelloAnswer = 0x8004,
    HelloAck = 0x8005,
    Filler = 0xFFFF,
};

namespace Flag {
constexpr uint8_t kPartial = 0x01; // Only the first 64 bytes are scrambled.
constexpr uint8_t kKnowsPartial = 0x02;
constexpr uint8_t kReliable = 0x04;
constexpr uint8_t kRandomId = 0x08;
} // namespace Flag

// The low nibble names who may receive a packet, and the high byte holds options.
namespace Route {
constexpr uint16_t kForPeers = 0x03;
constexpr uint16_t kDeviceToClient = 0x12;
constexpr uint16_t kDeviceToServer = 0x14;
constexpr uint16_t kToMaster = 0x18;
constexpr uint16_t kClientToDevice = 0x21;
constexpr uint16_t kClientToServer = 0x24;
constexpr uint16_t kPeerToPeer = 0x33;
constexpr uint16_t kPeerToServer = 0x34;
constexpr uint16_t kHello = 0x3F;
constexpr uint16_t kRelayToDevice = 0x41;
constexpr uint16_t kRelayToClient = 0x42;

constexpr uint16_t kDeviceBusy = 0x0200;
constexpr uint16_t kAdvanced = 0x0400;
constexpr uint16_t kLite = 0x0800;
constexpr uint16_t kWrapsProtected = 0x4000;
} // namespace Route

struct Header {
    Msg type{};
    uint16_t route = 0;
    uint16_t sequence = 0; // In the messages that set up a path, the sender's secure mode.
    uint16_t shortId = 0;
    uint8_t channel = 0;
    uint8_t kind = 0; // In a protected packet, the mask.
    uint8_t flags = 0;
    uint8_t version = kProtocolVersion;
    uint16_t length = 0;

    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
    bool HasOption(uint16_t option) const { return (route & option) != 0; }
};

// Who a session's client is. Old peers know only the low 16 bits of the first word.
struct RandomId {
    uint32_t first = 0;
    uint32_t second = 0;
    bool isShort = false;

    static RandomId Short(uint32_t word) { return {word & 0xFFFF, 0, true}; }
    bool operator==(const RandomId&) const = default;
};

// Header and payload, not yet scrambled. Fills in the length and Flag::kKnowsPartial.
Bytes MakePacket(Header header, ByteView payload = {});
// Fails when the magic is missing.
std::optional<Header> ParseHeader(ByteView bytes);

} // namespace Qiv::IdLink
