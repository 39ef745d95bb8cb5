#include "p2p/stun/StunTypes.h"

#include <algorithm>
#include <iterator>

namespace Qiv::P2p {
namespace {

constexpr StunAttrInfo Fixed(StunAttr type, const char* name, size_t length)
{
    return {type, name, length, length};
}

constexpr StunAttrInfo Number(StunAttr type, const char* name)
{
    return Fixed(type, name, 4);
}

constexpr StunAttrInfo Address(StunAttr type, const char* name)
{
    return {type, name, 8, 20};
}

constexpr StunAttrInfo Text(StunAttr type, const char* name, size_t minLength = 0)
{
    return {type, name, minLength, UINT16_MAX};
}

using enum StunAttr;

constexpr StunAttrInfo kAttributes[] = {
    Address(MappedAddress, "MAPPED-ADDRESS"),
    Address(ResponseAddress, "RESPONSE-ADDRESS"),
    Number(ChangeRequest, "CHANGE-REQUEST"),
    Address(SourceAddress, "SOURCE-ADDRESS"),
    Address(ChangedAddress, "CHANGED-ADDRESS"),
    Text(Username, "USERNAME"),
    Text(Password, "PASSWORD"),
    Fixed(MessageIntegrity, "MESSAGE-INTEGRITY", 20),
    Text(ErrorCode, "ERROR-CODE", 4),
    Text(UnknownAttributes, "UNKNOWN-ATTRIBUTES"),
    Address(ReflectedFrom, "REFLECTED-FROM"),
    Number(ChannelNumber, "CHANNEL-NUMBER"),
    Number(Lifetime, "LIFETIME"),
    Number(Bandwidth, "BANDWIDTH"),
    Address(XorPeerAddress, "XOR-PEER-ADDRESS"),
    Text(Data, "DATA"),
    Text(Realm, "REALM"),
    Text(Nonce, "NONCE"),
    Address(XorRelayedAddress, "XOR-RELAYED-ADDRESS"),
    Text(EvenPort, "EVEN-PORT", 1),
    Number(RequestedTransport, "REQUESTED-TRANSPORT"),
    Fixed(DontFragment, "DONT-FRAGMENT", 0),
    Address(XorMappedAddress, "XOR-MAPPED-ADDRESS"),
    Fixed(ReservationToken, "RESERVATION-TOKEN", 8),
    Number(Priority, "PRIORITY"),
    Fixed(UseCandidate, "USE-CANDIDATE", 0),
    Number(P2pAssist, "P2P_ASSIST"),
    Text(P2pLocalUser, "P2P_LOCAL_USER"),
    Text(P2pRemoteUser, "P2P_REMOTE_USER"),
    Number(P2pConnId, "P2P_CONN_ID"),
    Number(P2pInitiative, "P2P_INITIATIVE"),
    Text(P2pLocalInfo, "P2P_LOCAL_INFO"),
    Text(P2pRemoteInfo, "P2P_REMOTE_INFO"),
    Number(P2pType, "P2P_TYPE"),
    Text(P2pGuid, "P2P_GUID"),
    Number(P2pConnTime, "P2P_CONN_TIME"),
    Number(P2pConnResult, "P2P_CONN_RESULT"),
    Number(P2pTransmitCount, "PJ_STUN_ATTR_P2P_TRANSMIT_COUNT"),
    Text(Software, "SOFTWARE"),
    Address(AlternateServer, "ALTERNATE-SERVER"),
    Number(Fingerprint, "FINGERPRINT"),
    Fixed(IceControlled, "ICE-CONTROLLED", 8),
    Fixed(IceControlling, "ICE-CONTROLLING", 8),
    Address(OtherAddress, "OTHER-ADDRESS"),
};

constexpr std::pair<StunMethod, const char*> kMethods[] = {
    {StunMethod::Binding, "Binding"},
    {StunMethod::SharedSecret, "SharedSecret"},
    {StunMethod::Allocate, "Allocate"},
    {StunMethod::Refresh, "Refresh"},
    {StunMethod::Send, "Send"},
    {StunMethod::Data, "Data"},
    {StunMethod::CreatePermission, "CreatePermission"},
    {StunMethod::ChannelBind, "ChannelBind"},
    {StunMethod::P2pConnect, "p2pconnect"},
    {StunMethod::P2pExchange, "p2pexchange"},
    {StunMethod::P2pDisconnect, "p2pdisconnect"},
    {StunMethod::P2pCloseRelayed, "p2pcloserelayed"},
    {StunMethod::P2pReportInfo, "p2preportinfo"},
};

} // namespace

const StunAttrInfo* FindStunAttr(StunAttr type)
{
    const auto* found = std::ranges::find(kAttributes, type, &StunAttrInfo::type);
    return found == std::end(kAttributes) ? nullptr : found;
}

const char* StunMethodName(StunMethod method)
{
    for (const auto& [known, name] : kMethods) {
        if (known == method)
            return name;
    }
    return "???";
}

} // namespace Qiv::P2p
