#include "idlink/session/Connect.h"
#include "idlink/session/Reports.h"
#include "idlink/session/TcpRoad.h"

namespace Qiv::IdLink {
namespace {

using std::chrono::seconds;

constexpr int kPasses = 50;
constexpr Millis kPassTime = 100ms;
constexpr int kPassesPerQuery = 5;
constexpr int kPassesPerHello = 10;
constexpr Millis kTcpServerLimit = 90s;
constexpr size_t kMaxTcpServers = 32;

constexpr seconds kEagerPeriod = 1s;
constexpr seconds kWorriedPeriod = 10s;
constexpr seconds kPeriodStep = 5s;
constexpr int kLoginsUntilLoggedOut = 6;
constexpr unsigned kRoundsPerQueryWithoutServers = 75;

constexpr size_t kLoginSize = 272;
constexpr size_t kBanOffset = 268;

bool KnowsServers(const Context& ctx)
{
    return !ctx.directory.ServersOf(ctx.device.uid).empty();
}

void SetLoginBit(Context& ctx, unsigned bit, bool on)
{
    const unsigned before = ctx.device.loginInfo;
    ctx.device.loginInfo = on ? before | bit : before & ~bit;
    if (ctx.device.loginInfo != before && ctx.options.onLoginInfo)
        ctx.options.onLoginInfo(ctx.device.loginInfo);
}

// Waits until one socket is `good`, and gives it. Null when all have failed or the time is up.
std::shared_ptr<CTcpSocket> AwaitAny(Context& ctx, const TcpSockets& sockets, bool (CTcpSocket::*good)() const,
                                     Time deadline)
{
    const auto find = [&] { return std::ranges::find_if(sockets, good); };
    ctx.Wait(deadline, [&] {
        return find() != sockets.end() || std::ranges::all_of(sockets, &CTcpSocket::IsClosed) ||
               ctx.options.stopConnect;
    });
    return find() == sockets.end() ? nullptr : *find();
}

// Empty when no master is reached.
TcpSockets ReachMastersOverTcp(Context& ctx)
{
    TcpSockets masters = ConnectToMasters(ctx, {});
    if (!AwaitAny(ctx, masters, &CTcpSocket::IsConnected, kNever))
        return {};
    ctx.host.SwitchToTcp();
    return masters;
}

bool IsNetworkReachable(Context& ctx)
{
    const auto probe =
        AwaitAny(ctx, ConnectToTestHosts(ctx, {}), &CTcpSocket::IsConnected, After(ctx.options.detectTimeout));
    if (probe && ctx.localAddress.port == 0)
        ctx.localAddress = probe->LocalAddress().WithPort(ctx.udpPort);
    return probe != nullptr;
}

int QueryServerList(Context& ctx, const TcpSockets& tcpMasters)
{
    const DeviceState& device = ctx.device;
    const auto isDecided = [&] { return device.isRefused || device.isNotPermitted || KnowsServers(ctx); };
    TcpSockets unasked = tcpMasters;
    for (int pass = 0; pass < kPasses && !isDecided() && !ctx.IsStopping(); ++pass) {
        std::erase_if(
            unasked, [&](const auto& master) { return SendQueryDevice(master->ToServer(), device.uid, Role::Device); });
        if (!ctx.host.UsesTcp() && pass % kPassesPerQuery == 0) {
            for (const Address master : ctx.directory.UdpMasters())
                SendQueryDevice(ctx.Udp(master), device.uid, Role::Device);
        }
        ctx.Wait(After(kPassTime), isDecided);
    }
    if (device.isRefused || device.isNotPermitted)
        return device.isRefused ? IDLINK_ERR_BAD_UID : IDLINK_ERR_NOT_PERMITTED;
    return KnowsServers(ctx) ? IDLINK_OK : IDLINK_ERR_MASTERS_SILENT;
}

// Over UDP, then over TCP, then both again with the masters that the fallback names stand for.
int FindServers(Context& ctx)
{
    const auto resolveFallback = [&] { return ResolveMasters(ctx, ctx.config.fallbackMasterNames, true); };
    int result = ctx.options.tcpRelayOnly ? IDLINK_ERR_MASTERS_SILENT : QueryServerList(ctx, {});
    if (result != IDLINK_ERR_MASTERS_SILENT)
        return result;

    TcpSockets masters = ReachMastersOverTcp(ctx);
    if (masters.empty() && !IsNetworkReachable(ctx))
        return IDLINK_ERR_NO_NETWORK;
    if (masters.empty() && !ctx.mastersResolved && !resolveFallback())
        return IDLINK_ERR_UNRESOLVED;
    if ((result = QueryServerList(ctx, masters)) != IDLINK_ERR_MASTERS_SILENT)
        return result;

    if (!resolveFallback())
        return IDLINK_ERR_UNRESOLVED;
    if ((result = QueryServerList(ctx, masters)) != IDLINK_ERR_MASTERS_SILENT)
        return result;
    masters = ReachMastersOverTcp(ctx);
    return masters.empty() ? IDLINK_ERR_NO_TCP_MASTER : QueryServerList(ctx, masters);
}

bool GreetServersOverUdp(Context& ctx)
{
    for (int pass = 0; pass < kPasses && !ctx.IsStopping(); pass += kPassesPerHello) {
        for (const Address server : ctx.directory.AllServers())
            SendHello(ctx.Udp(server));
        if (ctx.Wait(After(kPassTime * kPassesPerHello), [&] { return ctx.helloAnswered; }))
            return true;
    }
    return false;
}

// The first server to answer a hello keeps its connection.
bool GreetServersOverTcp(Context& ctx)
{
    const auto greet = [](CTcpSocket& socket) { socket.ToServer().Send({Msg::TcpHello, Route::kHello}, {}); };
    TcpSockets servers;
    for (const Address listed : ctx.directory.ServersOf(ctx.device.uid)) {
        if (servers.size() < kMaxTcpServers)
            servers.push_back(
                CTcpSocket::Connect(ctx.network, listed.WithPort(ctx.tcpPort), CTcpSocket::Use::Packets, greet));
    }
    ctx.device.server = AwaitAny(ctx, servers, &CTcpSocket::HasAnswered, After(kTcpServerLimit));
    return ctx.device.server != nullptr;
}

void CountUnansweredLogin(Context& ctx)
{
    DeviceState& device = ctx.device;
    if (device.unansweredLogins == kLoginsUntilLoggedOut) {
        device.period = kEagerPeriod;
        SetLoginBit(ctx, IDLINK_LOGIN_ANSWERED, false);
    } else if (device.unansweredLogins == 1) {
        device.period = std::min(device.period, kWorriedPeriod);
    }
    ++device.unansweredLogins;
}

void LogInOnce(Context& ctx, unsigned round)
{
    DeviceState& device = ctx.device;
    const bool usesTcp = ctx.host.UsesTcp();
    if (!KnowsServers(ctx) && round % kRoundsPerQueryWithoutServers == 0)
        QueryServerList(ctx, usesTcp ? ReachMastersOverTcp(ctx) : TcpSockets{});
    if (usesTcp && !(device.server && device.server->IsConnected()) && !GreetServersOverTcp(ctx))
        return;

    CountUnansweredLogin(ctx);
    if (!usesTcp) {
        for (const Address server : ctx.directory.ServersOf(device.uid))
            SendDeviceLogin(ctx, ctx.Udp(server));
    } else if (!SendDeviceLogin(ctx, device.server->ToServer())) {
        device.server->Close();
    }
}

// On a thread of its own, because reaching a server again can take a minute and a half.
void KeepLoggedIn(Context& ctx)
try {
    const std::lock_guard lock(ctx.lock);
    DeviceState& device = ctx.device;
    for (unsigned round = 1; !ctx.IsStopping() && !device.isBanned && !device.isRefused; ++round) {
        LogInOnce(ctx, round);
        device.loginIsDue = false;
        ctx.Wait(After(device.period), [&] { return device.loginIsDue; });
    }
    device.loginStarted = !device.isRefused;
} catch (const std::exception&) {
}

int OpenSockets(Context& ctx)
{
    if (const int error = ctx.OpenP2pSocket())
        return error;
    if (!ctx.device.searchSocket) {
        auto socket = std::make_shared<CUdpSocket>(ctx.network);
        if (const int error = socket->Open(kLanSearchPort, CUdpSocket::Use::SharingPort))
            return error;
        ctx.device.searchSocket = std::move(socket);
    }
    ctx.device.loginInfo |= IDLINK_LOGIN_SOCKETS_READY;
    return IDLINK_OK;
}

int ReachServer(Context& ctx)
{
    if (ctx.config.masterNames.empty())
        ctx.directory.SetMasters(ctx.config.masters);
    else if (!ctx.mastersResolved && !ResolveMasters(ctx, ctx.config.masterNames, ctx.config.autoAppend))
        return IDLINK_ERR_UNRESOLVED;

    const int result = FindServers(ctx);
    if (result == IDLINK_OK || result == IDLINK_ERR_BAD_UID || result == IDLINK_ERR_NOT_PERMITTED)
        SendDiagnosticReport(ctx,
                             result == IDLINK_OK ? ctx.directory.ServersOf(ctx.device.uid) : std::vector<Address>{});
    if (result == IDLINK_ERR_MASTERS_SILENT && ctx.directory.GroupOf(ctx.device.uid))
        return IDLINK_ERR_NO_SERVER_LIST;
    if (result != IDLINK_OK)
        return result;
    if (ctx.host.UsesTcp())
        return GreetServersOverTcp(ctx) ? IDLINK_OK : IDLINK_ERR_NO_TCP_SERVER;
    return GreetServersOverUdp(ctx) ? IDLINK_OK : IDLINK_ERR_NO_HELLO;
}

int StartLogin(Context& ctx)
{
    const CBusy underWay(ctx, ctx.device.loginStarted);
    if (const int error = OpenSockets(ctx); error != 0 || ctx.config.IsLanOnly())
        return error;
    const int error = ReachServer(ctx);
    if (error != 0 || ctx.IsStopping())
        return ctx.IsStopping() ? IDLINK_ERR_NOT_RUNNING : error;
    ctx.device.period = kEagerPeriod;
    ctx.device.keeper = std::jthread(KeepLoggedIn, std::ref(ctx));
    ctx.device.loginInfo |= IDLINK_LOGIN_RUNNING;
    return IDLINK_OK;
}

} // namespace

bool ResolveMasters(Context& ctx, const std::vector<std::string>& names, bool autoAppend)
{
    std::vector<uint32_t> ips(names.size());
    {
        const std::unique_ptr<std::recursive_mutex, void (*)(std::recursive_mutex*)> relock(
            &ctx.lock, [](std::recursive_mutex* lock) { lock->lock(); });
        ctx.lock.unlock();
        for (size_t i = 0; i < names.size() && !ctx.IsStopping(); ++i) {
            const Resolution found = names[i].empty() ? Resolution{} : Resolve(names[i]);
            ips[i] = found.ips.empty() ? 0 : found.ips.front();
        }
    }
    ctx.directory.SetMasters(ips, autoAppend ? ctx.config.masters : std::vector<uint32_t>{});
    const bool resolved = std::ranges::any_of(ips, [](uint32_t ip) { return ip != 0; });
    ctx.mastersResolved |= resolved;
    return resolved;
}

int DeviceLogin(Context& ctx, const char* uidText)
{
    constexpr unsigned kInvalidUidsAllowed = 3;
    DeviceState& device = ctx.device;
    if (ctx.options.invalidUidCount >= kInvalidUidsAllowed)
        return IDLINK_ERR_BAD_UID;
    if (device.loginStarted)
        return IDLINK_ERR_LOGGED_IN;
    const auto uid = ParseUid(uidText);
    if (!uid) {
        ++ctx.options.invalidUidCount;
        return IDLINK_ERR_BAD_UID;
    }

    device.uid = *uid;
    device.isRefused = device.isNotPermitted = false;
    const int result = StartLogin(ctx);
    device.loginStarted = result == IDLINK_OK && !ctx.config.IsLanOnly();
    return result;
}

bool SendDeviceLogin(Context& ctx, const Link& server)
{
    const auto mac = ctx.host.InterfaceMac();
    CBody body;
    body.Uid(ctx.device.uid).Endpoint(ctx.localAddress).I32(ctx.host.NatType()).U32(IDLINK_VERSION);
    body.Endpoints(ctx.host.Wan()).Flags(ctx.host.WanPortFlags());
    body.U32(ctx.device.loginSerial++).U16(ctx.host.InstanceId()).U16(static_cast<unsigned>(ctx.device.period.count()));
    body.U16(mac.has_value()).Append(mac.value_or(Mac{})).PadTo(kLoginSize);

    const Bytes packet = MakePacket({Msg::Login, Route::kDeviceToServer}, body);
    if (ctx.options.onLoginPacket) {
        const sockaddr_in address = server.peer.ToSockaddr();
        ctx.options.onLoginPacket(AsText(packet).data(), static_cast<int>(packet.size()), &address);
    }
    return server.Send(packet);
}

void OnLoginAnswer(Context& ctx, const Incoming& in)
{
    DeviceState& device = ctx.device;
    CBodyReader reader(in.payload);
    if (!device.Is(reader.Uid()))
        return;
    const Address seenAs = reader.Endpoint();
    reader.Seek(kBanOffset);
    device.isBanned |= (reader.U32Le() & 1) != 0;

    if (!in.overTcp) {
        ctx.host.NoteWanAddress(seenAs);
        // The NAT forgets its mapping between two logins.
        if (const uint32_t changes = ctx.directory.CountPortChange(in.from.peer, seenAs);
            changes > device.mostPortChanges) {
            device.mostPortChanges = changes;
            device.usualPeriod = std::max(device.usualPeriod - kPeriodStep, kPeriodStep);
        }
    }
    if (std::exchange(device.unansweredLogins, 0) > 1 || !(device.loginInfo & IDLINK_LOGIN_ANSWERED)) {
        device.period = device.usualPeriod;
        device.loginIsDue = true; // Tells the servers the new period.
        SetLoginBit(ctx, IDLINK_LOGIN_ANSWERED, true);
    }
    device.period = std::min(device.period, device.usualPeriod);
}

void OnLoginFlag(Context& ctx, const Incoming& in)
{
    if (ctx.device.Is(CBodyReader(in.payload).Uid()))
        SetLoginBit(ctx, IDLINK_LOGIN_FLAGGED, in.header.type == Msg::LoginFlagOn);
}

void OnPing(Context&, const Incoming& in)
{
    constexpr size_t kEchoedBytes = 8;
    CBodyReader reader(in.payload);
    CBody body;
    body.Uid(reader.Uid()).U32(kProtocolVersion);
    // The time of day, not the steady clock of our own time-outs.
    const auto now = static_cast<uint32_t>(
        std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch()).count());
    body.Append(reader.Take(kEchoedBytes)).U32(now).U32(now);
    in.from.Send({Msg::PingAnswer, Route::kDeviceToServer}, body);
}

} // namespace Qiv::IdLink
