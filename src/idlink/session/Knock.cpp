#include "idlink/session/Knock.h"

#include "idlink/session/Reports.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr size_t kNewKnockSize = 28;
constexpr int kFillers = 2;
// Behind a NAT, which may drop the first copies.
constexpr int kReplyCopies = 3;
constexpr int kConfirmationCopies = 4;
// Until the peer is heard on the new path.
constexpr int kLaterConfirmations = 150;
constexpr Millis kLaterConfirmationInterval = 100ms;
constexpr uint8_t kFirstVersionWithBusyMark = 7;
constexpr uint8_t kFirstVersionEchoingId = 8;

struct Knock {
    std::string uid;
    RandomId id;
    bool isOld;
};

// A server may give a wrong address for the peer that happens to be this library's own. What comes back from there
// is its own knock, and proves no path: no other socket can send from that port.
bool IsOwnEcho(const Context& ctx, Address sender)
{
    return sender.port == ctx.udpPort &&
           (sender.ip >> 24 == IN_LOOPBACKNET || std::ranges::count(ctx.host.Lan(ctx.udpPort), sender) != 0);
}

Knock ParseKnock(ByteView payload)
{
    CBodyReader reader(payload);
    const bool isOld = payload.size() < kNewKnockSize;
    return {reader.Uid(), isOld ? RandomId::Short(reader.U16Le()) : reader.Id(), isOld};
}

Header KnockHeader(Context& ctx, Msg type, const std::string& uid, const RandomId& id)
{
    Header header{type, Route::kPeerToPeer};
    if (ctx.device.Is(uid)) {
        header.sequence = ctx.device.secureMode;
        header.route |= HasRoomFor(ctx, id) ? 0 : Route::kDeviceBusy;
    } else if (const SessionPtr session = FindByRandomId(ctx, id, Role::Client)) {
        header.sequence = type == Msg::KnockConfirm ? session->deviceSecureMode : session->clientSecureMode;
    }
    return header;
}

void SendWithFillers(Context& ctx, const Link& link, Msg type, const std::string& uid, const RandomId& id)
{
    const Header header = KnockHeader(ctx, type, uid, id);
    Header filler = header;
    filler.type = Msg::Filler;
    for (int i = 0; i < kFillers; ++i)
        ctx.Udp(link.peer).Send(filler, CBody().Uid(uid).U32(id.first));
    link.Send(header, CBody().Uid(uid).Id(id));
}

int CopiesBehindNat(const Context& ctx, int copies)
{
    return ctx.host.NatType() == Nat::kOpen ? 1 : copies;
}

void SendReplies(Context& ctx, const Link& link, const std::string& uid, const RandomId& id, int copies)
{
    for (int i = 0; i < copies; ++i)
        SendWithFillers(ctx, link, Msg::KnockReply, uid, id);
}

void SendConfirmations(Context& ctx, const Link& link, const Session& session, bool isOld, int copies)
{
    CBody body;
    body.Uid(session.uid).U32(session.randomId.first);
    if (!isOld)
        body.U32(session.randomId.second);
    for (int i = 0; i < copies; ++i)
        link.Send(KnockHeader(ctx, Msg::KnockConfirm, session.uid, session.randomId), body);
}

void KeepConfirming(Context& ctx, Session& session, bool isOld)
{
    session.confirmationsLeft = kLaterConfirmations;
    const auto confirm = [&ctx, isOld](Session& s, bool) {
        if (s.confirmationsLeft == 0)
            return false;
        --s.confirmationsLeft;
        SendConfirmations(ctx, s.LinkOf(Path::P2p), s, isOld, 1);
        return true;
    };
    AddTask(ctx, session, TaskKind::Upkeep,
            {.interval = kLaterConfirmationInterval, .delay = kLaterConfirmationInterval}, confirm);
}

void EstablishPath(Context& ctx, Session& session, const Incoming& in, bool isOld)
{
    if (session.state == SessionState::Reserved) {
        session.peer.protocolVersion = in.header.version;
        session.peer.knowsPartial = in.header.Has(Flag::kKnowsPartial);
        MarkConnected(ctx, session);
        KeepConfirming(ctx, session, isOld);
    }
    ReleaseTryPortNode(ctx, session.randomId);
    session.connect.p2p = P2pState::Connected;

    const bool isLan = IsPrivateIP(in.from.peer.ip);
    session.mode = isLan ? IDLINK_MODE_LAN : IDLINK_MODE_P2P;
    if (isLan) {
        session.connect.lan = LanState::Connected;
        SetSendPath(ctx, session, Path::Lan, in.from);
    } else if (session.peer.wan.port == 0) {
        session.peer.wan = in.from.peer;
    }
    SetSendPath(ctx, session, Path::P2p, in.from);
    SendConnectResult(ctx, session, {.mode = session.mode});
}

// The client's session that a device's message is about, if it still cares.
SessionPtr FindPunchingSession(Context& ctx, const Knock& knock)
{
    if (!knock.isOld) {
        const SessionPtr session = FindByRandomId(ctx, knock.id, Role::Client);
        return session && session->uid == knock.uid && session->MayPunch() ? session : nullptr;
    }
    if (FindConnectedByUid(ctx, knock.uid))
        return nullptr;
    for (const SessionPtr& session : ConnectingTo(ctx, knock.uid)) {
        if (session->connect.lan == LanState::Knocking || session->connect.p2p == P2pState::Punching)
            return session;
    }
    return nullptr;
}

// Takes what the header says of the device. Fails when it says that the device has no room.
bool TakeDeviceHeader(Session& session, const Header& header)
{
    if (header.version >= kFirstVersionWithBusyMark && header.HasOption(Route::kDeviceBusy)) {
        session.connect.refused.byDevice = true;
        session.peer.protocolVersion = header.version;
        return false;
    }
    session.deviceSecureMode = header.sequence;
    return true;
}

void OnKnockAtClient(Context& ctx, const Incoming& in, const Knock& knock)
{
    const SessionPtr session = FindPunchingSession(ctx, knock);
    if (!session || session->connect.lan == LanState::Connected)
        return;
    if (session->connect.p2p == P2pState::Connected)
        return SendReplies(ctx, in.from, knock.uid, session->randomId, 1);
    if (TakeDeviceHeader(*session, in.header)) {
        StartRoundTrip(*session);
        SendReplies(ctx, in.from, knock.uid, session->randomId, knock.isOld ? 1 : CopiesBehindNat(ctx, kReplyCopies));
    }
}

// The session that a reply or confirmation gives a path to, or has given one already.
SessionPtr AcceptAtClient(Context& ctx, const Incoming& in, const Knock& knock)
{
    const bool isConfirmation = in.header.type == Msg::KnockConfirm;
    const SessionPtr session = FindPunchingSession(ctx, knock);
    if (!session) {
        if (const SessionPtr connected = knock.isOld && isConfirmation ? FindConnectedByUid(ctx, knock.uid) : nullptr;
            connected && connected->randomId.isShort)
            connected->LinkOf(Path::P2p).peer = in.from.peer;
        return nullptr;
    }
    if (knock.isOld) {
        const RandomId shortId = RandomId::Short(session->randomId.first);
        if (in.header.version >= kFirstVersionEchoingId && knock.id.first != 0 && knock.id != shortId)
            return nullptr;
        session->randomId = shortId;
    } else if (session->connect.p2p == P2pState::Connected) {
        return session;
    } else if (isConfirmation && session->connect.p2p != P2pState::Punching) {
        return nullptr;
    }
    return TakeDeviceHeader(*session, in.header) ? session : nullptr;
}

} // namespace

void SendKnock(Context& ctx, Address to, const std::string& uid, const RandomId& id)
{
    SendWithFillers(ctx, ctx.Udp(to), Msg::Knock, uid, id);
}

void SendBareKnock(Context& ctx, const Link& link, const std::string& uid, const RandomId& id)
{
    link.Send(KnockHeader(ctx, Msg::Knock, uid, id), CBody().Uid(uid).Id(id));
}

void OnKnock(Context& ctx, const Incoming& in)
{
    if (IsOwnEcho(ctx, in.from.peer))
        return;
    const Knock knock = ParseKnock(in.payload);
    if (!ctx.device.Is(knock.uid))
        return OnKnockAtClient(ctx, in, knock);
    NoteSecureRequest(ctx, knock.id, in.header.sequence);
    SendReplies(ctx, in.from, knock.uid, knock.isOld ? RandomId::Short(0) : knock.id,
                CopiesBehindNat(ctx, kReplyCopies));
}

void OnKnockAnswer(Context& ctx, const Incoming& in)
{
    if (IsOwnEcho(ctx, in.from.peer))
        return;
    const Knock knock = ParseKnock(in.payload);
    const bool isReply = in.header.type == Msg::KnockReply;
    const bool isDevice = ctx.device.Is(knock.uid);
    if (isDevice && isReply)
        NoteSecureRequest(ctx, knock.id, in.header.sequence);
    const SessionPtr session = isDevice ? AdmitClient(ctx, knock.id, in.from.peer) : AcceptAtClient(ctx, in, knock);
    if (!session)
        return;
    if (isReply)
        SendConfirmations(ctx, in.from, *session, knock.isOld,
                          knock.isOld ? 1 : CopiesBehindNat(ctx, kConfirmationCopies));
    if (session->connect.p2p != P2pState::Connected)
        EstablishPath(ctx, *session, in, knock.isOld);
}

} // namespace Qiv::IdLink
