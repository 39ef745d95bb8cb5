#include "idlink/session/Sessions.h"

#include "base/Text.h"
#include "idlink/session/Traffic.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kAliveInterval = 1s;
// Up to this much silence, every second alive message is left out.
constexpr unsigned kCalmSeconds = 4;
constexpr int kDirectCloseCopies = 3;
constexpr int kRelayCloseCopies = 5;
constexpr Millis kRelayClosePause = 20ms;

void KeepAlive(Context& ctx, Session& session)
{
    const auto round = [&ctx, skips = false](Session& s, bool) mutable {
        if (s.silentSeconds > ctx.options.aliveSeconds)
            EndSession(s, SessionState::TimedOut);
        if (s.state != SessionState::Connected)
            return false;
        if (!ctx.config.ignoresSilence)
            ++s.silentSeconds;
        if (!std::exchange(skips, !skips) || s.silentSeconds > kCalmSeconds)
            SendAlive(ctx, s);
        return true;
    };
    AddTask(ctx, session, TaskKind::Upkeep, {.interval = kAliveInterval, .delay = kAliveInterval}, round);
}

} // namespace

SessionPtr ReserveSession(Context& ctx)
{
    const auto slot = std::ranges::find(ctx.sessions, nullptr);
    if (slot == ctx.sessions.end())
        return nullptr;
    const auto session = *slot = std::make_shared<Session>();
    session->id = static_cast<int>(slot - ctx.sessions.begin());
    session->channels.front().on = true;
    return session;
}

SessionPtr SessionAt(const Context& ctx, int sid)
{
    return sid >= 0 && static_cast<size_t>(sid) < ctx.sessions.size() ? ctx.sessions[static_cast<size_t>(sid)]
                                                                      : nullptr;
}

int StatusOf(const Session* session)
{
    switch (session ? session->state : SessionState::Released) {
    case SessionState::Connected:
        return IDLINK_OK;
    case SessionState::PeerClosed:
        return IDLINK_ERR_PEER_CLOSED;
    case SessionState::TimedOut:
        return IDLINK_ERR_PEER_SILENT;
    default:
        return IDLINK_ERR_NO_SESSION;
    }
}

SessionPtr FindSession(const Context& ctx, const std::function<bool(const Session&)>& matches)
{
    const auto found = std::ranges::find_if(ctx.sessions, [&](const SessionPtr& s) { return s && matches(*s); });
    return found == ctx.sessions.end() ? nullptr : *found;
}

SessionPtr FindByRandomId(const Context& ctx, const RandomId& id, Role role)
{
    return FindSession(ctx, [&](const Session& s) { return id.first != 0 && s.randomId == id && s.role == role; });
}

SessionPtr FindConnectedByUid(const Context& ctx, const std::string& uid)
{
    return FindSession(ctx, [&](const Session& s) {
        return s.state == SessionState::Connected && s.role == Role::Client && s.uid == uid;
    });
}

std::vector<SessionPtr> ConnectingTo(const Context& ctx, const std::string& uid)
{
    std::vector<SessionPtr> found;
    std::ranges::copy_if(ctx.sessions, std::back_inserter(found), [&](const SessionPtr& s) {
        return s && s->state == SessionState::Reserved && s->connect.phase != ConnectPhase::Idle && s->uid == uid;
    });
    return found;
}

ServerEntry* FindServer(Session& session, const Incoming& in)
{
    const auto found = std::ranges::find_if(session.servers, [&](const ServerEntry& server) {
        return in.overTcp ? server.tcp == in.from.socket : server.viaUdp && server.listed == in.from.peer;
    });
    return found == session.servers.end() ? nullptr : &*found;
}

std::vector<const CAesKey*> KeysOfPeersAt(const Context& ctx, Address sender)
{
    // Any path counts: the two ends do not move to a better one at the same instant.
    std::vector<const CAesKey*> keys;
    for (const SessionPtr& s : ctx.sessions) {
        if (s && s->key && s->state == SessionState::Connected && s->LeadsTo(sender))
            keys.push_back(&*s->key);
    }
    return keys;
}

void AddTask(Context& ctx, Session& session, TaskKind kind, const CSockTaskManager::Schedule& schedule,
             std::function<bool(Session&, bool isLast)> body)
{
    if (session.state == SessionState::Released)
        return;
    auto run = [weak = session.weak_from_this(), body = std::move(body)](bool isLast) {
        const SessionPtr held = weak.lock();
        return held && body(*held, isLast);
    };
    session.tasks.emplace_back(kind, CTask(ctx.network.manager, schedule, std::move(run)));
}

void DeleteTasks(Session& session, TaskKind kind)
{
    std::erase_if(session.tasks, [kind](const auto& task) { return task.first == kind; });
}

void Repeat(Context& ctx, Session& session, Repetition repetition)
{
    const CSockTaskManager::Schedule schedule{repetition.interval, repetition.limit};
    const TaskKind kind = repetition.kind;
    AddTask(ctx, session, kind, schedule, [&ctx, step = std::move(repetition)](Session& s, bool isLast) {
        if (!step.awaits(s))
            return false;
        if (isLast)
            step.giveUp(s);
        else if (step.send)
            step.send(ctx, s);
        return true;
    });
}

void StartRoundTrip(Session& session)
{
    if (!session.roundTripStart)
        session.roundTripStart = Clock::now();
}

void FinishRoundTrip(Session& session)
{
    if (session.roundTripStart && !session.roundTrip)
        session.roundTrip = std::chrono::duration_cast<Millis>(Clock::now() - *session.roundTripStart);
}

Millis PacingInterval(const Session& session)
{
    if (!session.roundTrip)
        return 0ms;
    if (*session.roundTrip > 1s)
        return 500ms;
    return *session.roundTrip < 3ms ? 10ms : *session.roundTrip + 10ms;
}

void MarkConnected(Context& ctx, Session& session)
{
    session.state = SessionState::Connected;
    FinishRoundTrip(session);
    KeepAlive(ctx, session);
}

void SetSendPath(Context& ctx, Session& session, Path path, const Link& link)
{
    if (session.state == SessionState::Released)
        return;
    session.LinkOf(path) = link;
    if (session.path && *session.path < path)
        return;
    session.path = path;
    if (path == Path::Lan)
        session.peer.natType = ctx.host.NatType();
    if (ctx.options.onPathChange)
        ctx.options.onPathChange(session.id, static_cast<int>(path));
}

void EndSession(Session& session, SessionState state)
{
    if (session.state != SessionState::Connected)
        return;
    session.state = state;
    session.confirmationsLeft = 0;
    const int status = StatusOf(&session);
    if (session.onEnd)
        session.onEnd(session.id, status);
    for (Channel& channel : session.channels) {
        if (const auto onReceive = channel.onReceive)
            onReceive({}, status);
    }
}

void RunCloseCallbacks(Session& session, int reason)
{
    for (Channel& channel : session.channels) {
        if (const auto onClose = std::exchange(channel.onClose, {}))
            onClose(reason);
    }
}

void CloseSession(Context& ctx, Session& session)
{
    const SessionPtr held = session.shared_from_this();
    const bool isRelayed = session.IsRelayed();
    const Link link = session.state == SessionState::Connected ? session.CurrentLink() : Link{};
    const Bytes message = link ? MakeClose(ctx, session) : Bytes{};

    RunCloseCallbacks(session, IDLINK_CLOSED_BY_CALLER);
    if (ctx.host.UsesTcp() && session.role == Role::Client)
        ctx.directory.Forget(session.uid);
    ReleaseSession(ctx, session);

    for (int copy = 0; link && copy < (isRelayed ? kRelayCloseCopies : kDirectCloseCopies); ++copy) {
        if (isRelayed && copy > 0)
            ctx.Pause(kRelayClosePause);
        link.Send(message);
    }
}

void ReleaseSession(Context& ctx, Session& session)
{
    if (session.state == SessionState::Released)
        return;
    const SessionPtr held = std::exchange(ctx.sessions.at(static_cast<size_t>(session.id)), nullptr);
    ReleaseTryPortNode(ctx, session.randomId);
    if (session.handedToListener)
        RememberClosed(ctx, session.randomId);
    session = Session();
    session.state = SessionState::Released;
    ctx.changed.NotifyAll();
}

int DescribeSession(Context& ctx, Session& session, IDLINK_SESSION_INFO_EX* info)
{
    const uint32_t size = info->size;
    *info = {};
    info->size = size;
    if (session.path) {
        constexpr uint8_t kModes[] = {IDLINK_MODE_LAN, IDLINK_MODE_P2P, IDLINK_MODE_RELAY, IDLINK_MODE_RELAY};
        constexpr uint8_t kRelayKinds[] = {0, 0, 1, 2};
        info->mode = kModes[static_cast<size_t>(*session.path)];
        info->relayKind = kRelayKinds[static_cast<size_t>(*session.path)];
    }
    info->role = session.role == Role::Device;
    CopyText(info->uid, session.uid);
    const Address peer = session.CurrentLink().peer;
    CopyText(info->peerIp, peer.IpText());
    info->peerPort = peer.port;
    for (const Channel& channel : session.channels) {
        info->packetsSent += channel.on ? channel.sent : 0;
        info->packetsReceived += channel.on ? channel.received : 0;
    }
    info->peerVersion = session.peer.libraryVersion;
    std::ranges::copy(ctx.directory.GroupOf(session.uid).value_or(ServerGroup{}), info->serverGroup);
    info->isProtected = session.isCertified;
    info->peerNatType = static_cast<uint8_t>(session.peer.natType);
    CopyText(info->peerWanIp, session.peer.wan.IpText());
    info->peerWanPort = session.peer.wan.port;
    if (size == sizeof *info) {
        info->localNatType = static_cast<uint8_t>(ctx.host.NatType());
        info->flags = ctx.host.HasUdpAnswer();
    }
    return IDLINK_OK;
}

int ReInitSocket(Context& ctx, int udpPort)
{
    ctx.options.tcpRelayOnly = false;
    ctx.host.ForgetNat();
    ctx.tryPorts = {};
    for (const SessionPtr& session : ctx.sessions) {
        if (session) {
            session->links = {};
            session->path.reset();
        }
    }
    ctx.p2pSocket.reset();
    ctx.udpPort = static_cast<uint16_t>(udpPort);

    // The old socket keeps its port until the manager's thread has come out of its poll.
    bool hasComeOut = false;
    const CTask marker(ctx.network.manager, {}, [&](bool) { return !(hasComeOut = true); });
    ctx.Wait(After(1s), [&] { return hasComeOut; });
    return ctx.OpenP2pSocket();
}

} // namespace Qiv::IdLink
