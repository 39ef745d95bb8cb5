// The numbers of STUN (RFC 5389, 3489), TURN (RFC 5766), ICE (RFC 5245) and the P2P signalling.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qiv::P2p {

// A method has its value within the message type, where the class takes two of the bits.
enum class StunMethod : uint16_t {
    Binding = 1,
    SharedSecret = 2,
    Allocate = 3,
    Refresh = 4,
    Send = 6,
    Data = 7,
    CreatePermission = 8,
    ChannelBind = 9,
    P2pConnect = 0x1001,
    P2pExchange = 0x1002,
    P2pDisconnect = 0x1003,
    P2pCloseRelayed = 0x1004,
    P2pReportInfo = 0x1005,
};

enum class StunClass : uint16_t { Request = 0, Indication = 0x0010, Success = 0x0100, Error = 0x0110 };

enum class StunAttr : uint16_t {
    MappedAddress = 0x01,
    ResponseAddress = 0x02,
    ChangeRequest = 0x03,
    SourceAddress = 0x04,
    ChangedAddress = 0x05,
    Username = 0x06,
    Password = 0x07,
    MessageIntegrity = 0x08,
    ErrorCode = 0x09,
    UnknownAttributes = 0x0A,
    ReflectedFrom = 0x0B,
    ChannelNumber = 0x0C,
    Lifetime = 0x0D,
    Bandwidth = 0x10,
    XorPeerAddress = 0x12,
    Data = 0x13,
    Realm = 0x14,
    Nonce = 0x15,
    XorRelayedAddress = 0x16,
    EvenPort = 0x18,
    RequestedTransport = 0x19,
    DontFragment = 0x1A,
    XorMappedAddress = 0x20,
    ReservationToken = 0x22,
    Priority = 0x24,
    UseCandidate = 0x25,
    P2pAssist = 0x31,
    P2pLocalUser = 0x32,
    P2pRemoteUser = 0x33,
    P2pConnId = 0x34,
    P2pInitiative = 0x35,
    P2pLocalInfo = 0x36,
    P2pRemoteInfo = 0x37,
    P2pType = 0x38,
    P2pGuid = 0x39,
    P2pConnTime = 0x3A,
    P2pConnResult = 0x3B,
    P2pTransmitCount = 0x3C,
    Software = 0x8022,
    AlternateServer = 0x8023,
    Fingerprint = 0x8028,
    IceControlled = 0x8029,
    IceControlling = 0x802A,
    OtherAddress = 0x802C,
};

enum StunErrorCode : int {
    kTryAlternate = 300,
    kBadRequest = 400,
    kUnauthorized = 401,
    kUnknownAttribute = 420,
    kAllocationMismatch = 437,
    kStaleNonce = 438,
    kRoleConflict = 487,
    kServerError = 500,
    kRegistrationEnded = 599,
};

struct StunAttrInfo {
    StunAttr type;
    const char* name;
    size_t minLength;
    size_t maxLength;
};

// Null for an attribute that we do not know.
const StunAttrInfo* FindStunAttr(StunAttr type);

// "???" for a method that we do not know.
const char* StunMethodName(StunMethod method);

} // namespace Qiv::P2p
