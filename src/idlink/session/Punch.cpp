#include "idlink/session/Punch.h"

#include "idlink/session/Knock.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kRequestInterval = 100ms;
constexpr unsigned kRoundsPerRequestOnceIntroduced = 5;
constexpr Millis kHopelessLimit = 400ms;
constexpr uint16_t kDefaultSpreadBase = 10002;
constexpr uint32_t kSpreadPorts = 300;
constexpr size_t kNewPunchToSize = 116;
constexpr size_t kLongPunchToSize = 292;
constexpr unsigned kLanSearchRepeats = 17;

struct PunchTo {
    std::string uid;
    Address seenAs;
    bool isOld = false;
    RandomId id = RandomId::Short(0);
    int clientNat = 0;
    int deviceNat = 0;
    Introduction peer;
};

PunchTo ParsePunchTo(ByteView payload)
{
    CBodyReader reader(payload);
    PunchTo message;
    message.uid = reader.Uid();
    message.seenAs = message.peer.wan.front() = reader.Endpoint();
    message.isOld = payload.size() < kNewPunchToSize;
    if (message.isOld)
        return message;
    reader.Endpoints(message.peer.lan);
    message.id = reader.Id();
    message.clientNat = reader.U8();
    reader.Skip(3);
    message.deviceNat = reader.U8();
    reader.Skip(3);

    WanAddresses more{};
    reader.Endpoints(more);
    for (uint32_t& flags : message.peer.wanFlags)
        flags = reader.U32Le();
    WanAddresses& wan = message.peer.wan;
    for (const Address address : more) {
        const auto place = std::ranges::find_if(wan, [&](Address held) { return held == address || held.ip == 0; });
        if (payload.size() >= kLongPunchToSize && address.ip != 0 && place != wan.end())
            *place = address;
    }
    return message;
}

// One of 300 ports above the server's own, so that the server sees what the NAT does with a new destination.
Address SpreadAddress(Context& ctx, uint32_t serverIp)
{
    const std::vector<Address> servers = ctx.directory.AllServers();
    const auto listed = std::ranges::find(servers, serverIp, &Address::ip);
    const uint32_t base = listed == servers.end() ? kDefaultSpreadBase : listed->port + 1u;
    const uint32_t offset = (WireMillis() % 60 * 5 + ctx.spreadCounter++ % 5) % kSpreadPorts;
    return {serverIp, static_cast<uint16_t>(base + offset)};
}

void SendP2pRequest(Context& ctx, const Session& session, Address server, uint8_t serverVersion)
{
    CBody body;
    body.Uid(session.uid);
    if (session.DeviceIsNew()) {
        body.Endpoints(ctx.host.Lan(ctx.udpPort)).Id(session.randomId).I32(ctx.host.NatType());
        if (serverVersion > kNewFormVersion)
            body.Endpoints(ctx.host.Wan()).Flags(ctx.host.WanPortFlags()).Zeros(kAddressSize);
    } else {
        body.Zeros(kAddressSize);
    }
    for (const Address to : {server, SpreadAddress(ctx, server.ip)})
        ctx.Udp(to).Send({Msg::P2pRequest, Route::kPeerToServer}, body);
}

void RequestIntroduction(Context& ctx, Session& session)
{
    if (ctx.host.NatType() + session.peer.natType != Nat::kOneChangesPort) {
        for (const ServerEntry& server : session.servers) {
            if (server.viaUdp && (!session.DeviceIsNew() || server.version >= kNewFormVersion))
                SendP2pRequest(ctx, session, server.listed, server.version);
        }
    } else if (const auto listed = ctx.directory.ServersOf(session.uid); !listed.empty()) {
        // Every further server would move the port that the other side is trying to guess.
        const auto entry = std::ranges::find(session.servers, listed.front(), &ServerEntry::listed);
        SendP2pRequest(ctx, session, listed.front(), entry == session.servers.end() ? 0 : entry->version);
    }
}

void KnockEverywhere(Context& ctx, const PunchTo& message, int peerNat)
{
    if (ctx.host.NatType() + peerNat == Nat::kOneChangesPort) {
        const bool changesPort = ctx.host.NatType() == Nat::kChangesPort;
        AddTryPortNode(ctx, message.uid, message.id, message.peer.wan,
                       changesPort ? TryPortMode::SweepSockets : TryPortMode::GuessPorts);
    }
    SendKnock(ctx, message.seenAs, message.uid, message.id);
    for (const Address address : message.peer.lan) {
        if (address.port != 0)
            SendKnock(ctx, address, message.uid, message.id);
    }
    for (const Address address : std::span(message.peer.wan).subspan(1)) {
        if (address.ip != 0)
            SendKnock(ctx, address, message.uid, message.id);
    }
}

void OnOldPunchToClient(Context& ctx, const PunchTo& message)
{
    for (const SessionPtr& session : ConnectingTo(ctx, message.uid)) {
        StartRoundTrip(*session);
        session->introduction.emplace();
        session->randomId = RandomId::Short(session->randomId.first);
        SendKnock(ctx, message.seenAs, message.uid, session->randomId);
    }
}

void OnPunchToClient(Context& ctx, const PunchTo& message)
{
    const SessionPtr session = FindByRandomId(ctx, message.id, Role::Client);
    if (!session || session->uid != message.uid || !session->MayPunch())
        return;
    if (session->connect.p2p == P2pState::Connected)
        return SendKnock(ctx, session->LinkOf(Path::P2p).peer, message.uid, message.id);

    if (session->state == SessionState::Reserved)
        StartRoundTrip(*session);
    session->introduction = message.peer;
    for (const Address address : message.peer.lan) {
        if (address.port != 0)
            SearchAt(ctx, *session, address.ip, kLanSearchRepeats);
    }
    KnockEverywhere(ctx, message, message.deviceNat);
}

} // namespace

void StartPunching(Context& ctx, Session& session, Millis usualLimit)
{
    const int natSum = ctx.host.NatType() + session.peer.natType;
    const bool isHard = natSum == Nat::kOneChangesPort || natSum == Nat::kBothChangePort;
    if (ctx.options.p2pTimeout == 0ms || (isHard && !session.DeviceIsNew())) {
        session.connect.p2p = P2pState::Skipped;
        return;
    }

    const Millis limit = ctx.options.p2pTimeout > 0ms ? ctx.options.p2pTimeout : usualLimit;
    const auto request = [round = 0u](Context& context, Session& s) mutable {
        if (round++ % kRoundsPerRequestOnceIntroduced == 0 || !s.introduction)
            RequestIntroduction(context, s);
    };
    session.connect.p2p = P2pState::Punching;
    Repeat(ctx, session,
           {.kind = TaskKind::Punch,
            .interval = kRequestInterval,
            .limit = natSum == Nat::kBothChangePort ? kHopelessLimit : limit,
            .awaits = [](const Session& s) { return s.connect.p2p == P2pState::Punching && s.IsOpen(); },
            .send = request,
            .giveUp = [](Session& s) { s.connect.p2p = P2pState::TimedOut; }});
}

void SendPunchTo(Context& ctx, Address to, const std::string& uid, Address knockAt)
{
    if (to != knockAt)
        ctx.Udp(to).Send({Msg::PunchTo, Route::kClientToDevice}, CBody().Uid(uid).Endpoint(knockAt));
}

void OnPunchTo(Context& ctx, const Incoming& in)
{
    const PunchTo message = ParsePunchTo(in.payload);
    const bool isFromServer = ctx.directory.IsServer(in.from.peer.ip);
    if (ctx.device.Is(message.uid)) {
        // On a LAN, an old client sends this itself.
        KnockEverywhere(ctx, message, message.clientNat);
        if (isFromServer)
            SendDeviceLogin(ctx, ctx.Udp(SpreadAddress(ctx, in.from.peer.ip)));
    } else if (isFromServer) {
        (message.isOld ? OnOldPunchToClient : OnPunchToClient)(ctx, message);
    }
}

} // namespace Qiv::IdLink
