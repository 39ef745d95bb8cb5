#include "idlink/session/Reports.h"

namespace Qiv::IdLink {
namespace {

constexpr uint8_t kFirstVersionWithReports = 12;
constexpr size_t kErrorTextSize = 128;
constexpr size_t kMaxErrorExtra = 1248;
constexpr size_t kReportedMasters = 5;
constexpr uint16_t kDiagnosticPort = 21047;

CBody Summary(const Context& ctx, const Session& session, uint8_t mode)
{
    CBody body;
    body.Uid(session.uid).Endpoint(session.CurrentLink().peer);
    body.U8(static_cast<unsigned>(session.peer.natType)).U8(static_cast<unsigned>(ctx.host.NatType()));
    return body.U8(mode).Zeros(1);
}

} // namespace

void SendConnectResult(Context& ctx, Session& session, const ConnectResult& result)
{
    const Introduction device = session.introduction.value_or(Introduction{});
    const auto elapsed = std::chrono::duration_cast<Millis>(Clock::now() - session.connectStart);
    CBody body = Summary(ctx, session, result.mode);
    body.I32(result.result).U32(session.peer.libraryVersion).U32(IDLINK_VERSION).Id(session.randomId);
    body.Endpoints(ctx.host.Lan(ctx.udpPort)).Endpoints(ctx.host.Wan()).Endpoints(device.lan).Endpoints(device.wan);
    body.Flags(ctx.host.WanPortFlags()).Flags(device.wanFlags);
    body.Endpoint(result.relay).U32(static_cast<uint32_t>(elapsed.count()));

    const Header header{Msg::ConnectReport, Route::kClientToServer};
    for (const ServerEntry& server : session.servers) {
        if (server.version < kFirstVersionWithReports)
            continue;
        if (result.mayUseTcp && server.tcp && server.tcp->IsConnected())
            server.tcp->ToServer().Send(header, body);
        else if (server.viaUdp)
            ctx.Udp(server.listed).Send(header, body);
    }
}

void SendConnectSuccess(Context& ctx, Session& session)
{
    const Header header{Msg::ConnectSuccess, Route::kClientToServer};
    const CBody body = Summary(ctx, session, session.mode);
    const auto tcpRelay = std::ranges::find(session.servers, TcpState::Relayed, &ServerEntry::tcpState);
    if (tcpRelay != session.servers.end() && tcpRelay->version < kFirstVersionWithReports) {
        session.LinkOf(Path::TcpRelay).Send(header, body);
    } else if (session.firstAnsweringServer) {
        const ServerEntry& server = session.servers[*session.firstAnsweringServer];
        if (server.version < kFirstVersionWithReports)
            (session.mode == IDLINK_MODE_RELAY ? session.LinkOf(Path::UdpRelay) : ctx.Udp(server.listed))
                .Send(header, body);
    }
}

void SendConnectErrorCodeBySession(Context& ctx, Session& session, int code, std::string_view text, ByteView extra)
{
    if (code >= 0 || !ctx.options.uploadsErrors)
        return;
    const bool isDevice = session.role == Role::Device;
    const Header header{Msg::ErrorReport, isDevice ? Route::kDeviceToServer : Route::kClientToServer};
    CBody body;
    body.Uid(session.uid)
        .I32(code)
        .Text(text, kErrorTextSize)
        .Append(extra.first(std::min(extra.size(), kMaxErrorExtra)));

    if (session.path == Path::TcpRelay) {
        session.CurrentLink().Send(header, body);
    } else if (isDevice && ctx.device.server) {
        ctx.device.server->ToServer().Send(header, body);
    } else {
        for (const Address server : ctx.directory.ServersOf(session.uid))
            ctx.Udp(server).Send(header, body);
    }
}

void SendDiagnosticReport(Context& ctx, std::span<const Address> servers)
{
    if (ctx.config.diagnosticHost == 0)
        return;
    // The header of this message announces no payload.
    CBody packet;
    packet.Append(MakePacket({Msg::DiagnosticReport, Route::kToMaster})).Uid(ctx.device.uid).U32(IDLINK_VERSION);
    packet.Endpoints(std::span(ctx.directory.MasterTable()).first(kReportedMasters)).Endpoints(servers);
    ctx.Udp({ctx.config.diagnosticHost, kDiagnosticPort}).Send(ToBytes(packet));
}

} // namespace Qiv::IdLink
