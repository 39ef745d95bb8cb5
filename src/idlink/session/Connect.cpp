#include "idlink/session/Connect.h"

#include "idlink/session/KeyExchange.h"
#include "idlink/session/Punch.h"
#include "idlink/session/Relay.h"
#include "idlink/session/Reports.h"
#include "idlink/session/Sessions.h"
#include "idlink/session/TcpRoad.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kQueryInterval = 500ms;
constexpr Millis kHelloInterval = 1s;
constexpr Millis kParallelPunchLimit = 60s;
constexpr Millis kSequentialPunchLimit = 6s;

enum class StopFlag { OfSession, OfLibrary };

// Enters the state `asking`, and sends until an answer has moved it on or it becomes `unanswered`.
void AskOverUdp(Context& ctx, Session& session, UdpState asking, UdpState unanswered, Millis interval,
                std::function<void(Context&, Session&)> send)
{
    session.connect.udp = asking;
    Repeat(ctx, session,
           {.kind = TaskKind::FindOverUdp,
            .interval = interval,
            .awaits = [asking](const Session& s) { return s.connect.udp == asking; },
            .send = std::move(send),
            .giveUp = [unanswered](Session& s) { s.connect.udp = unanswered; }});
}

void QueryMasters(Context& ctx, Session& session)
{
    for (const Address master : ctx.directory.UdpMasters())
        SendQueryDevice(ctx.Udp(master), session.uid, Role::Client);
}

void GreetServers(Context& ctx, Session& session)
{
    for (const Address server : ctx.directory.AllServers())
        SendHello(ctx.Udp(server));
    if (ctx.helloAnswered)
        session.connect.udp = UdpState::Greeted;
}

void PreCheckDevice(Context& ctx, Session& session)
{
    for (const Address server : ctx.directory.ServersOf(session.uid))
        SendPreCheck(ctx.Udp(server), session.uid);
}

void Begin(Context& ctx, Session& session)
{
    ctx.options.stopConnect = false;
    session.randomId = ctx.host.NextRandomId();
    session.connectStart = Clock::now();
    session.connect.phase = ConnectPhase::Finding;
    StartLanStep(ctx, session);
    StartNetworkTest(ctx, session);
    if (!ctx.options.tcpRelayOnly)
        AskOverUdp(ctx, session, UdpState::Querying, UdpState::QueryUnanswered, kQueryInterval, QueryMasters);
    StartTcpRoad(ctx, session);
}

Decision NextStep(const Context& ctx, const Session& session, StopFlag stopFlag)
{
    if (ctx.IsStopping() || session.state == SessionState::Released)
        return {ConnectAction::Fail, ctx.IsStopping() ? IDLINK_ERR_NOT_RUNNING : IDLINK_ERR_NO_SESSION};
    return Decide(session.connect,
                  {.stopped = stopFlag == StopFlag::OfSession ? session.stopRequested : ctx.options.stopConnect,
                   .parallelAllowed = ctx.options.parallel,
                   .tcpOnly = ctx.options.tcpRelayOnly,
                   .someServerMayKnowDevice = !std::ranges::all_of(session.servers, &ServerEntry::deniesDevice),
                   .peerProtocolVersion = session.peer.protocolVersion,
                   .ownNat = ctx.host.NatType(),
                   .deviceNat = session.peer.natType,
                   .now = Clock::now()});
}

void Take(Context& ctx, Session& session, ConnectAction action)
{
    switch (action) {
    case ConnectAction::Greet:
        return AskOverUdp(ctx, session, UdpState::Greeting, UdpState::HelloUnanswered, kHelloInterval, GreetServers);
    case ConnectAction::PreCheck:
        return AskOverUdp(ctx, session, UdpState::PreChecking, UdpState::PreCheckUnanswered, kQueryInterval,
                          PreCheckDevice);
    case ConnectAction::EnterUdpPhase:
        session.connect.phase = ConnectPhase::Udp;
        return DeleteTasks(session, TaskKind::TcpRoad);
    case ConnectAction::EnterTcpRelay:
        session.connect.phase = ConnectPhase::TcpRelay;
        DeleteTasks(session, TaskKind::FindOverUdp);
        return StartTcpRelay(ctx, session);
    case ConnectAction::Punch:
        return StartPunching(ctx, session, kParallelPunchLimit);
    case ConnectAction::PunchBriefly:
        return StartPunching(ctx, session, kSequentialPunchLimit);
    case ConnectAction::SkipPunching:
        session.connect.p2p = P2pState::Skipped;
        return;
    case ConnectAction::RequestUdpRelay:
        return StartUdpRelay(ctx, session);
    default:
        return;
    }
}

// Gives 0 once a path is up.
int AwaitPath(Context& ctx, Session& session, StopFlag stopFlag)
{
    for (;;) {
        const Decision decision = NextStep(ctx, session, stopFlag);
        if (decision.action == ConnectAction::Succeed || decision.action == ConnectAction::Fail)
            return decision.error;
        Take(ctx, session, decision.action);

        const Time takeOver = session.connect.tcpTakesOverAt;
        ctx.Wait(takeOver > Clock::now() ? takeOver : kNever, [&] {
            return NextStep(ctx, session, stopFlag).action != ConnectAction::Wait ||
                   session.connect.tcpTakesOverAt != takeOver;
        });
    }
}

// Punching and the LAN search go on, and may yet find a better path.
void TidyUp(Session& session)
{
    for (const TaskKind kind : {TaskKind::FindOverUdp, TaskKind::TcpRoad, TaskKind::NetworkTest})
        DeleteTasks(session, kind);
    session.masters.clear();
    session.probes.clear();
    for (ServerEntry& server : session.servers) {
        if (server.tcpState < TcpState::RequestingInfo)
            server.tcp.reset();
    }
}

int Connect(Context& ctx, Session& session, const char* uidText, StopFlag stopFlag)
{
    const auto uid = ParseUid(uidText);
    int error = uid ? ctx.OpenP2pSocket() : IDLINK_ERR_BAD_UID;
    if (error == 0) {
        session.uid = *uid;
        Begin(ctx, session);
        error = AwaitPath(ctx, session, stopFlag);
    }
    if (error != 0) {
        SendConnectResult(ctx, session, {.result = error, .mayUseTcp = true});
        CloseSession(ctx, session);
        return error;
    }
    SendConnectSuccess(ctx, session);
    TidyUp(session);
    return session.id;
}

int ConnectExclusively(Context& ctx, const char* uid, uint16_t secureMode)
{
    if (!ParseUid(uid))
        return IDLINK_ERR_BAD_UID;
    if (!ctx.Wait(kNever, [&] { return !ctx.exclusiveConnectRuns; }))
        return IDLINK_ERR_NOT_RUNNING;
    const SessionPtr session = ReserveSession(ctx);
    if (!session)
        return IDLINK_ERR_TABLE_FULL;
    const CBusy busy(ctx, ctx.exclusiveConnectRuns);
    session->clientSecureMode = secureMode;
    return Connect(ctx, *session, uid, StopFlag::OfLibrary);
}

int Secure(Context& ctx, Session& session, const char* key)
{
    if (session.deviceSecureMode == IDLINK_SECURE_NEVER)
        return session.clientSecureMode == IDLINK_SECURE_ALWAYS ? IDLINK_ERR_DEVICE_IS_PLAIN : IDLINK_OK;
    if (session.clientSecureMode == IDLINK_SECURE_NEVER)
        return session.deviceSecureMode == IDLINK_SECURE_ALWAYS ? IDLINK_ERR_DEVICE_WANTS_KEY : IDLINK_OK;
    return CertifyAsClient(ctx, session, SecretFromText(key));
}

} // namespace

int GetSessionId(Context& ctx)
{
    const SessionPtr session = ReserveSession(ctx);
    return session ? session->id : IDLINK_ERR_TABLE_FULL;
}

int ConnectOnSession(Context& ctx, const char* uid, int sid)
{
    const SessionPtr session = SessionAt(ctx, sid);
    if (!session || session->state != SessionState::Reserved || !session->uid.empty())
        return IDLINK_ERR_NO_SESSION;
    return Connect(ctx, *session, uid, StopFlag::OfSession);
}

int ConnectByUid(Context& ctx, const char* uid)
{
    return ConnectExclusively(ctx, uid, IDLINK_SECURE_NEVER);
}

int ConnectSecurely(Context& ctx, const char* uid, const char* key, unsigned secureMode)
{
    if (secureMode > IDLINK_SECURE_EITHER)
        return IDLINK_ERR_BAD_SECURE_MODE;
    const int sid = ConnectExclusively(ctx, uid, static_cast<uint16_t>(secureMode));
    const SessionPtr session = SessionAt(ctx, sid);
    const int error = session ? Secure(ctx, *session, key) : IDLINK_OK;
    if (error == 0)
        return sid;
    CloseSession(ctx, *session);
    return error;
}

int StopConnect(Context& ctx, int sid)
{
    if (sid < 0 || static_cast<size_t>(sid) >= ctx.sessions.size())
        return IDLINK_ERR_NO_SESSION;
    if (const SessionPtr session = SessionAt(ctx, sid))
        session->stopRequested = true;
    ctx.changed.NotifyAll();
    return IDLINK_OK;
}

bool SendQueryDevice(const Link& master, const std::string& uid, Role role)
{
    return master.Send({Msg::QueryDevice, Route::kToMaster}, CBody().Uid(uid).U32(role == Role::Device));
}

void SendHello(const Link& server, bool isDiagnostic)
{
    server.Send({isDiagnostic ? Msg::DiagnosticHello : Msg::Hello, Route::kHello}, {});
}

void SendPreCheck(const Link& server, const std::string& uid)
{
    server.Send({Msg::PreCheck, Route::kClientToServer}, CBody().Uid(uid));
}

} // namespace Qiv::IdLink
