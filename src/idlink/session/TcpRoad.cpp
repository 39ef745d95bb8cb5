#include "idlink/session/TcpRoad.h"

#include "idlink/session/Connect.h"
#include "idlink/session/ServerAnswers.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kAskInterval = 1s;
constexpr Millis kNetworkTestLimit = 10s;
constexpr uint16_t kTestPort = 80;

void EnterStep(Context& ctx, Session& session, TcpState step, TcpState failed,
               std::function<void(Context&, Session&)> send = {})
{
    session.connect.tcp = step;
    session.tcpStepStart = Clock::now();
    Repeat(ctx, session,
           {.kind = TaskKind::TcpRoad,
            .interval = kAskInterval,
            .awaits = [step](const Session& s) { return s.connect.tcp == step; },
            .send = std::move(send),
            .giveUp = [failed](Session& s) { s.connect.tcp = failed; }});
}

bool IsAt(const Session& session, TcpState step)
{
    return session.connect.phase == ConnectPhase::Finding && session.connect.tcp == step;
}

void QueryMasters(Context&, Session& session)
{
    for (const auto& master : session.masters)
        SendQueryDevice(master->ToServer(), session.uid, Role::Client);
}

void PreCheckDevice(Context&, Session& session)
{
    for (const ServerEntry& server : session.servers) {
        if (server.tcpState == TcpState::PreChecking)
            SendPreCheck(server.tcp->ToServer(), session.uid);
    }
}

void OnMasterConnected(Context& ctx, Session& session, CTcpSocket& master)
{
    if (IsAt(session, TcpState::AwaitingMaster))
        EnterStep(ctx, session, TcpState::Querying, TcpState::QueryUnanswered, QueryMasters);
    else if (IsAt(session, TcpState::Querying))
        SendQueryDevice(master.ToServer(), session.uid, Role::Client);
}

void OnServerConnected(Context& ctx, Session& session, Address listed)
{
    ServerEntry& server = *AdoptServer(session, listed);
    server.tcpState = TcpState::PreChecking;
    if (IsAt(session, TcpState::AwaitingServer))
        EnterStep(ctx, session, TcpState::PreChecking, TcpState::PreCheckUnanswered, PreCheckDevice);
    else if (IsAt(session, TcpState::PreChecking))
        SendPreCheck(server.tcp->ToServer(), session.uid);
}

} // namespace

TcpSockets ConnectToMasters(Context& ctx, const CTcpSocket::OnConnected& onConnected)
{
    TcpSockets sockets;
    for (const Address master : ctx.directory.TcpMasters()) {
        const auto notePort = [&ctx, master, onConnected](CTcpSocket& socket) {
            if (ctx.tcpPort == 0)
                ctx.tcpPort = master.port;
            if (onConnected)
                onConnected(socket);
        };
        sockets.push_back(CTcpSocket::Connect(ctx.network, master, CTcpSocket::Use::Packets, notePort));
    }
    return sockets;
}

TcpSockets ConnectToTestHosts(Context& ctx, const CTcpSocket::OnConnected& onConnected)
{
    TcpSockets sockets;
    for (const uint32_t ip : ctx.config.testHosts)
        sockets.push_back(CTcpSocket::Connect(ctx.network, {ip, kTestPort}, CTcpSocket::Use::Probe, onConnected));
    return sockets;
}

// The sockets below belong to the session, so their callbacks do not outlive it.

void StartTcpRoad(Context& ctx, Session& session)
{
    EnterStep(ctx, session, TcpState::AwaitingMaster, TcpState::NoMaster);
    session.masters = ConnectToMasters(ctx, [&](CTcpSocket& master) { OnMasterConnected(ctx, session, master); });
}

void ConnectToServers(Context& ctx, Session& session)
{
    if (!IsAt(session, TcpState::Querying))
        return;
    EnterStep(ctx, session, TcpState::AwaitingServer, TcpState::NoServer);
    for (const Address listed : ctx.directory.ServersOf(session.uid)) {
        if (ServerEntry* server = AdoptServer(session, listed)) {
            server->tcp = CTcpSocket::Connect(ctx.network, listed.WithPort(ctx.tcpPort), CTcpSocket::Use::Packets,
                                              [&, listed](CTcpSocket&) { OnServerConnected(ctx, session, listed); });
        }
    }
}

void StartNetworkTest(Context& ctx, Session& session)
{
    session.probes = ConnectToTestHosts(ctx, [&](CTcpSocket&) { session.connect.network = NetworkTest::Reachable; });
    Repeat(ctx, session,
           {.kind = TaskKind::NetworkTest,
            .interval = kNetworkTestLimit,
            .limit = kNetworkTestLimit,
            .awaits = [](const Session& s) { return s.connect.network == NetworkTest::Running; },
            .giveUp = [](Session& s) { s.connect.network = NetworkTest::Failed; }});
}

} // namespace Qiv::IdLink
