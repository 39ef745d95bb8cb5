#include "idlink/session/Relay.h"

#include "idlink/session/Reports.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kUdpInterval = 500ms;
constexpr Millis kTcpInterval = 2s;
constexpr size_t kNewAnswerSize = 32;
constexpr size_t kNewInfoSize = 80;
constexpr size_t kInfoWithNatSize = 88;
constexpr size_t kNewKnockSize = 28;

enum Verdict : int32_t {
    kAccepted = 0,
    kDeviceRefused = -1,
    kRelayRefused = -5,
    kServerRefused = -6,
    kProvisional = -7
};

struct SessionInfo {
    std::string uid;
    uint16_t relayId = 0;
    bool isOld = false;
    RandomId id = RandomId::Short(0);
    Peer peer;
    bool hasNat = false;
};

// The message holds what each end needs to know of the other: first the device's value, then the client's.
SessionInfo ParseSessionInfo(ByteView payload, Role reader)
{
    CBodyReader body(payload);
    const auto pick = [reader](auto forDevice, auto forClient) {
        return reader == Role::Device ? forDevice : forClient;
    };
    const auto pickWord = [&] {
        const uint32_t forDevice = body.U32Le();
        return pick(forDevice, body.U32Le());
    };

    SessionInfo info;
    info.uid = body.Uid();
    info.relayId = body.U16Le();
    body.Skip(2);
    const Address forDevice = body.Endpoint();
    info.peer.wan = pick(forDevice, body.Endpoint());
    info.isOld = payload.size() < kNewInfoSize;
    if (!info.isOld) {
        info.id = body.Id();
        info.peer.libraryVersion = pickWord();
        info.peer.protocolVersion = static_cast<uint8_t>(pickWord());
        info.peer.natType = static_cast<uint8_t>(pickWord());
        info.hasNat = payload.size() >= kInfoWithNatSize;
    }
    return info;
}

void SendRelayRequest(Context& ctx, const Session& session, const Link& server)
{
    if (FindConnectedByUid(ctx, session.uid))
        return;
    CBody body;
    body.Uid(session.uid);
    if (session.DeviceIsNew())
        body.Id(session.randomId).U32(static_cast<uint32_t>(Repetition::kUsualLimit.count()));
    server.Send({Msg::RelayRequest, Route::kClientToServer, session.clientSecureMode}, body);
}

void SendInfoRequest(const Context& ctx, const Session& session, const Link& server, bool carries)
{
    CBody body;
    body.Uid(session.uid);
    if (session.DeviceIsNew())
        body.Id(session.randomId).U32(carries).U32(IDLINK_VERSION).U32(kProtocolVersion).I32(ctx.host.NatType());
    server.Send({Msg::SessionInfoRequest, Route::kClientToServer, session.clientSecureMode}, body);
}

void SendInfoReply(const Session& session, const Link& server, uint16_t relayId)
{
    const Header header =
        session.role == Role::Client
            ? Header{Msg::SessionInfoReply, Route::kClientToServer, session.clientSecureMode, relayId}
            : Header{Msg::SessionInfoReply, Route::kDeviceToServer, session.deviceSecureMode, relayId};
    server.Send(header, CBody().Uid(session.uid).Id(session.randomId));
}

void RepeatOverUdp(Context& ctx, Session& session, RelayState until, void (*send)(Context&, Session&, ServerEntry&))
{
    const auto sendToAll = [send](Context& context, Session& s) {
        for (ServerEntry& server : s.servers)
            send(context, s, server);
    };
    Repeat(ctx, session,
           {.kind = TaskKind::UdpRelay,
            .interval = kUdpInterval,
            .awaits = [until](const Session& s) { return s.connect.relay < until && s.IsOpen(); },
            .send = sendToAll,
            .giveUp = [](Session& s) { s.connect.relay = RelayState::TimedOut; }});
}

// The two steps share one minute.
void RepeatOverTcp(Context& ctx, Session& session, TcpState step, TcpState failed,
                   void (*send)(Context&, Session&, ServerEntry&))
{
    const auto sendToAll = [send](Context& context, Session& s) {
        for (ServerEntry& server : s.servers)
            send(context, s, server);
    };
    const auto spent = std::chrono::duration_cast<Millis>(Clock::now() - session.tcpStepStart);
    session.connect.tcp = step;
    Repeat(ctx, session,
           {.kind = TaskKind::TcpRoad,
            .interval = kTcpInterval,
            .limit = std::max(Repetition::kUsualLimit - spent, 1ms),
            .awaits = [step](const Session& s) { return s.connect.tcp == step; },
            .send = sendToAll,
            .giveUp = [failed](Session& s) { s.connect.tcp = failed; }});
}

void RequestRelayOverUdp(Context& ctx, Session& session, ServerEntry& server)
{
    if (!server.viaUdp || server.relay > RelayState::Requesting ||
        (session.DeviceIsNew() && server.version < kNewFormVersion))
        return;
    server.relay = RelayState::Requesting;
    SendRelayRequest(ctx, session, ctx.Udp(server.listed));
}

// The servers that were not chosen are told so.
void RequestInfoOverUdp(Context& ctx, Session& session, ServerEntry& server)
{
    if (server.relay == RelayState::Accepted && (server.carries || server.version >= kNewFormVersion))
        SendInfoRequest(ctx, session, ctx.Udp(server.listed), server.carries);
}

void RequestRelayOverTcp(Context& ctx, Session& session, ServerEntry& server)
{
    if (server.tcpState == TcpState::PreChecking || server.tcpState == TcpState::RequestingRelay)
        SendRelayRequest(ctx, session, server.tcp->ToServer());
}

void RequestInfoOverTcp(Context& ctx, Session& session, ServerEntry& server)
{
    if (server.tcpState == TcpState::RequestingInfo)
        SendInfoRequest(ctx, session, server.tcp->ToServer(), true);
}

bool IsAsking(RelayState state)
{
    return state == RelayState::Requesting || state == RelayState::Provisional;
}

void OnAccepted(Context& ctx, Session& session, ServerEntry& server, const Incoming& in)
{
    const bool isFirst = in.overTcp ? session.connect.tcp == TcpState::RequestingRelay
                                    : IsAsking(server.relay) && IsAsking(session.connect.relay);
    if (!in.overTcp && IsAsking(server.relay))
        server.relay = RelayState::Accepted;
    if (!isFirst)
        return;

    FinishRoundTrip(session);
    session.deviceSecureMode = in.header.sequence;
    session.peer.knowsPartial = in.header.Has(Flag::kKnowsPartial);
    if (in.overTcp) {
        server.tcpState = TcpState::RequestingInfo;
        RepeatOverTcp(ctx, session, TcpState::RequestingInfo, TcpState::InfoUnanswered, RequestInfoOverTcp);
    } else {
        server.carries = true;
        session.connect.relay = RelayState::RequestingInfo;
        RepeatOverUdp(ctx, session, RelayState::Relayed, RequestInfoOverUdp);
    }
}

void OnProvisional(Session& session, ServerEntry& server, bool overTcp)
{
    if (overTcp) {
        if (server.tcpState < TcpState::Provisional)
            server.tcpState = TcpState::Provisional;
        return;
    }
    for (RelayState* state : {&session.connect.relay, &server.relay}) {
        if (*state == RelayState::Requesting)
            *state = RelayState::Provisional;
    }
}

SessionPtr FindClientSession(Context& ctx, const std::string& uid, bool isOld, const RandomId& id)
{
    if (isOld) {
        const auto connecting = ConnectingTo(ctx, uid);
        return connecting.empty() ? nullptr : connecting.front();
    }
    const SessionPtr session = FindByRandomId(ctx, id, Role::Client);
    return session && session->uid == uid ? session : nullptr;
}

// A device that is connected in sequence has one path, and takes no second.
bool WantsRelay(const Session& session)
{
    return session.state == SessionState::Reserved ||
           (session.state == SessionState::Connected && session.connect.deviceMode != DeviceMode::Sequential);
}

void TakeRelay(Context& ctx, Session& session, const SessionInfo& info, const Incoming& in)
{
    session.relayId = info.relayId;
    session.relayCarriesReliable = !info.isOld || in.header.version >= kNewFormVersion;
    if (session.peer.wan.port == 0)
        session.peer.wan = info.peer.wan;
    if (info.isOld) {
        session.randomId = info.id;
    } else {
        session.peer.libraryVersion = info.peer.libraryVersion;
        session.peer.protocolVersion = info.peer.protocolVersion;
    }
    if (info.hasNat)
        session.peer.natType = info.peer.natType;
    if (session.state == SessionState::Reserved) {
        session.mode = IDLINK_MODE_RELAY;
        MarkConnected(ctx, session);
    }
    SetSendPath(ctx, session, in.overTcp ? Path::TcpRelay : Path::UdpRelay, in.from);
}

bool IsRelayedAs(Session& session, const SessionInfo& info, const Incoming& in)
{
    return session.relayId == info.relayId &&
           session.LinkOf(in.overTcp ? Path::TcpRelay : Path::UdpRelay).peer == in.from.peer;
}

SessionPtr FindRelayedAs(Context& ctx, const SessionInfo& info, const Incoming& in)
{
    const auto found =
        std::ranges::find_if(ctx.sessions, [&](const SessionPtr& s) { return s && IsRelayedAs(*s, info, in); });
    return found == ctx.sessions.end() ? nullptr : *found;
}

void OnInfoAtDevice(Context& ctx, const Incoming& in)
{
    const SessionInfo info = ParseSessionInfo(in.payload, Role::Device);
    SessionPtr session = info.isOld ? FindRelayedAs(ctx, info, in) : nullptr;
    if (!session)
        session = AdmitClient(ctx, info.id, {});
    if (!session)
        return;
    SendInfoReply(*session, in.from, info.relayId);
    session->peer.knowsPartial |= in.header.Has(Flag::kKnowsPartial);
    if (!IsRelayedAs(*session, info, in))
        TakeRelay(ctx, *session, info, in);
}

void OnInfoAtClient(Context& ctx, const Incoming& in)
{
    const SessionInfo info = ParseSessionInfo(in.payload, Role::Client);
    const SessionPtr session = FindClientSession(ctx, info.uid, info.isOld, info.id);
    if (!session || (info.isOld && FindRelayedAs(ctx, info, in)))
        return;
    if (!info.isOld)
        SendInfoReply(*session, in.from, info.relayId);

    ConnectState& state = session->connect;
    ServerEntry* server = FindServer(*session, in);
    if (server && !in.overTcp && server->relay == RelayState::Accepted)
        server->relay = RelayState::Relayed;
    if (in.overTcp ? state.tcp != TcpState::RequestingInfo : state.relay != RelayState::RequestingInfo)
        return;
    if (in.overTcp)
        state.tcp = TcpState::Relayed;
    else
        state.relay = RelayState::Relayed;
    if (server && in.overTcp)
        server->tcpState = TcpState::Relayed;

    if (WantsRelay(*session)) {
        TakeRelay(ctx, *session, info, in);
        SendConnectResult(ctx, *session, {.mode = IDLINK_MODE_RELAY, .relay = in.from.peer, .mayUseTcp = in.overTcp});
    }
}

} // namespace

void StartUdpRelay(Context& ctx, Session& session)
{
    session.connect.relay = RelayState::Requesting;
    RepeatOverUdp(ctx, session, RelayState::Accepted, RequestRelayOverUdp);
}

void StartTcpRelay(Context& ctx, Session& session)
{
    session.tcpStepStart = Clock::now();
    RepeatOverTcp(ctx, session, TcpState::RequestingRelay, TcpState::RelayUnanswered, RequestRelayOverTcp);
}

void OnRelayAnswer(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    const std::string uid = reader.Uid();
    const int32_t verdict = reader.I32Le();
    const bool isOld = in.payload.size() < kNewAnswerSize;
    const SessionPtr session = FindClientSession(ctx, uid, isOld, reader.Id());
    ServerEntry* server = session ? FindServer(*session, in) : nullptr;
    if (!server)
        return;
    if (session->state == SessionState::Connected)
        SendInfoRequest(ctx, *session, in.from, false);
    if (!WantsRelay(*session))
        return;

    if (verdict == kAccepted)
        OnAccepted(ctx, *session, *server, in);
    else if (verdict == kProvisional && !isOld)
        OnProvisional(*session, *server, in.overTcp);
    Refusals& refused = session->connect.refused;
    refused.byServer |= verdict == kServerRefused;
    refused.relay |= verdict == kRelayRefused;
    // The device's refusal is told by its version byte, which this answer brings.
    if (verdict == kDeviceRefused) {
        refused.byDevice = true;
        session->peer.protocolVersion = in.header.version;
    }
}

void OnSessionInfo(Context& ctx, const Incoming& in)
{
    (ctx.device.Is(CBodyReader(in.payload).Uid()) ? OnInfoAtDevice : OnInfoAtClient)(ctx, in);
}

void OnRelayKnock(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    const std::string uid = reader.Uid();
    const RandomId id = in.payload.size() < kNewKnockSize ? RandomId::Short(0) : reader.Id();
    const bool accepts = ctx.device.Is(uid) && HasRoomFor(ctx, id);
    if (accepts)
        NoteSecureRequest(ctx, id, in.header.sequence);

    CBody body;
    body.Uid(uid).I32(accepts ? kAccepted : kDeviceRefused);
    if (in.payload.size() >= kNewKnockSize)
        body.Id(id);
    in.from.Send({Msg::RelayKnock, Route::kDeviceToServer, ctx.device.secureMode}, body);
}

} // namespace Qiv::IdLink
