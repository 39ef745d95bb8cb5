#include "p2p/turn/Signalling.h"

namespace Qiv::P2p {
namespace {

constexpr uint32_t kTransportUdp = 0x11000000;
constexpr uint32_t kResultDestroyed = 0xFFFFFFFF;

} // namespace

CStunMessage AllocateRequest(const std::optional<CallIdentity>& call)
{
    CStunMessage request(StunMethod::Allocate);
    request.AddU32(StunAttr::RequestedTransport, kTransportUdp).AddU32(StunAttr::P2pAssist, call ? 0 : 1);
    if (call) {
        request.AddU32(StunAttr::P2pInitiative, call->initiative ? 1 : 0)
            .AddU32(StunAttr::P2pConnId, call->connId)
            .AddText(StunAttr::P2pRemoteUser, call->remoteUser);
    }
    return request;
}

CStunMessage ConnectRequest(std::string_view localUser, const CallIdentity& call)
{
    return CStunMessage(StunMethod::P2pConnect)
        .AddU32(StunAttr::P2pConnId, call.connId)
        .AddText(StunAttr::P2pLocalUser, localUser)
        .AddText(StunAttr::P2pRemoteUser, call.remoteUser);
}

CStunMessage ExchangeRequest(std::string_view description)
{
    return CStunMessage(StunMethod::P2pExchange).AddText(StunAttr::P2pLocalInfo, description);
}

CStunMessage ReportRequest(const SessionReport& report)
{
    return CStunMessage(StunMethod::P2pReportInfo)
        .AddText(StunAttr::P2pRemoteUser, report.call.remoteUser)
        .AddU32(StunAttr::P2pConnTime, static_cast<uint32_t>(report.elapsed / std::chrono::milliseconds(1)))
        .AddU32(StunAttr::P2pConnResult, static_cast<uint32_t>(report.result))
        .AddU32(StunAttr::P2pConnId, report.call.connId)
        .AddText(StunAttr::P2pGuid, report.guid)
        .AddU32(StunAttr::P2pType, static_cast<uint32_t>(report.connType))
        .AddText(StunAttr::P2pLocalInfo, report.localPublic.BracketedHost())
        .AddText(StunAttr::P2pRemoteInfo, report.remotePublic.BracketedHost());
}

CStunMessage DestroyedReportRequest(uint32_t connId, std::string_view guid)
{
    return CStunMessage(StunMethod::P2pReportInfo)
        .AddU32(StunAttr::P2pConnResult, kResultDestroyed)
        .AddU32(StunAttr::P2pConnId, connId)
        .AddText(StunAttr::P2pGuid, guid);
}

std::optional<IncomingCall> ReadConnectRequest(const CStunMessage& request)
{
    const auto caller = request.Text(StunAttr::P2pLocalUser);
    const auto callee = request.Text(StunAttr::P2pRemoteUser);
    const auto connId = request.U32(StunAttr::P2pConnId);
    if (request.Method() != StunMethod::P2pConnect || !caller || !callee || !connId)
        return std::nullopt;

    CStunMessage answer = request.Success();
    answer.AddText(StunAttr::P2pLocalUser, *callee)
        .AddText(StunAttr::P2pRemoteUser, *caller)
        .AddU32(StunAttr::P2pConnId, *connId);
    return IncomingCall{{false, *connId, std::string(*caller)}, std::move(answer)};
}

} // namespace Qiv::P2p
