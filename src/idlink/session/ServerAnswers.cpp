#include "idlink/session/ServerAnswers.h"

#include "idlink/session/Sessions.h"
#include "idlink/session/TcpRoad.h"

namespace Qiv::IdLink {
namespace {

constexpr size_t kGroupOffset = 68;
constexpr size_t kMaxServersPerSession = 32;
constexpr uint32_t kFirstLibraryWithParallel = 0x010E0000;
constexpr int32_t kServerRefusal = -6;
// How long a ready TCP road waits for a UDP road that is under way.
constexpr Millis kUdpHeadStart = 5s;
// A lite service withdraws the first three capabilities, and a basic one the fourth.
constexpr size_t kFullCapabilities = 3;
constexpr size_t kAdvancedCapability = 3;

struct DeviceRecord {
    std::string uid;
    ServerGroup group{};
    Address seenAs;
    std::vector<Address> servers;
};

size_t ReadGroupAndCount(CBodyReader& reader, ServerGroup& group)
{
    for (uint16_t& key : group)
        key = reader.U16Le();
    return reader.U16Le();
}

void ReadServers(CBodyReader& reader, size_t count, std::vector<Address>& servers)
{
    while (servers.size() < count && reader.Ok())
        servers.push_back(reader.Endpoint());
}

// Fails when the application insists on the advanced mode and the master does not grant it.
bool Accept(Context& ctx, const Incoming& in, const DeviceRecord& record)
{
    if (ctx.options.requiresAdvanced && !in.header.HasOption(Route::kAdvanced)) {
        ctx.device.isNotPermitted |= ctx.device.Is(record.uid);
        for (const SessionPtr& session : ConnectingTo(ctx, record.uid))
            session->connect.refused.notPermitted = true;
        return false;
    }
    ctx.isLite = in.header.HasOption(Route::kLite);
    if (!in.overTcp)
        ctx.host.OnSeenAs(record.seenAs);
    ctx.directory.Learn(record.uid, record.group, record.servers);
    return true;
}

void OnRecordOverUdp(Context& ctx, Session& session)
{
    if (session.connect.udp == UdpState::Querying)
        session.connect.udp = UdpState::HasRecord;
    for (const Address listed : ctx.directory.ServersOf(session.uid)) {
        if (ServerEntry* server = AdoptServer(session, listed))
            server->viaUdp = true;
    }
}

void NoteHello(Context& ctx)
{
    ctx.helloAnswered = true;
    for (const SessionPtr& session : ctx.sessions) {
        if (session && session->connect.udp == UdpState::Greeting)
            session->connect.udp = UdpState::Greeted;
    }
}

ServerEntry* NoteServerVersion(Session& session, const Incoming& in)
{
    ServerEntry* server = FindServer(session, in);
    if (server) {
        server->version = in.header.version;
        if (!in.overTcp && !session.firstAnsweringServer)
            session.firstAnsweringServer = static_cast<size_t>(server - session.servers.data());
    }
    return server;
}

} // namespace

ServerEntry* AdoptServer(Session& session, Address listed)
{
    const auto known = std::ranges::find(session.servers, listed, &ServerEntry::listed);
    if (known != session.servers.end())
        return &*known;
    return session.servers.size() < kMaxServersPerSession ? &session.servers.emplace_back(ServerEntry{listed})
                                                          : nullptr;
}

void OnDeviceRecord(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    DeviceRecord record;
    record.uid = reader.Uid();
    reader.Seek(kGroupOffset);
    const size_t count = ReadGroupAndCount(reader, record.group);
    record.seenAs = reader.Endpoint();
    ReadServers(reader, count, record.servers);
    if (!reader.Ok() || !Accept(ctx, in, record))
        return;

    if (ctx.device.Is(record.uid) && ctx.isLite)
        std::fill_n(ctx.device.capabilities.begin(), kFullCapabilities, 0);
    else if (ctx.device.Is(record.uid) && !in.header.HasOption(Route::kAdvanced))
        ctx.device.capabilities[kAdvancedCapability] = 0;

    for (const SessionPtr& session : ConnectingTo(ctx, record.uid))
        (in.overTcp ? ConnectToServers : OnRecordOverUdp)(ctx, *session);
}

void OnCapableDeviceRecord(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    DeviceRecord record;
    record.uid = reader.Uid();
    const auto capabilities = reader.Record<Capabilities>();
    reader.Skip(1);
    record.seenAs = reader.Endpoint();
    ReadServers(reader, ReadGroupAndCount(reader, record.group), record.servers);
    if (reader.Ok() && Accept(ctx, in, record) && ctx.device.Is(record.uid))
        ctx.device.capabilities = capabilities;
}

void OnUidRefused(Context& ctx, const Incoming& in)
{
    const std::string uid = CBodyReader(in.payload).Uid();
    if (ctx.device.Is(uid)) {
        ctx.device.isRefused = true;
        ctx.device.loginInfo &= ~unsigned{IDLINK_LOGIN_RUNNING};
    }
    for (const SessionPtr& session : ConnectingTo(ctx, uid))
        session->connect.refused.uid = true;
}

void OnTcpRelayRefused(Context& ctx, const Incoming& in)
{
    const std::string uid = CBodyReader(in.payload).Uid();
    ctx.device.isNotPermitted |= ctx.device.Is(uid);
    for (const SessionPtr& session : ConnectingTo(ctx, uid))
        session->connect.refused.tcpRelay = true;
}

void OnHelloAnswer(Context& ctx, const Incoming& in)
{
    NoteHello(ctx);
    if (!in.overTcp)
        ctx.host.OnSeenAs(CBodyReader(in.payload).Endpoint());
    if (ctx.localAddress.ip == 0 && !ctx.host.UsesTcp())
        ctx.localAddress = {LocalIpTowards(in.from.peer), ctx.udpPort};
}

void OnHelloAck(Context& ctx, const Incoming& in)
{
    NoteHello(ctx);
    OnReachable(ctx, in);
}

void OnReachable(Context& ctx, const Incoming& in)
{
    if (!in.overTcp)
        ctx.host.OnReachedUnasked();
}

void OnPreCheckAnswer(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    const std::string uid = reader.Uid();
    reader.Skip(kAddressSize);
    const uint8_t natType = reader.U8();
    reader.Skip(3);
    const uint32_t libraryVersion = reader.U32Le();
    const bool isNew = in.header.version >= kNewFormVersion && libraryVersion >= kFirstLibraryWithParallel;

    for (const SessionPtr& session : ConnectingTo(ctx, uid)) {
        ConnectState& state = session->connect;
        ServerEntry* server = NoteServerVersion(*session, in);
        if (state.deviceMode == DeviceMode::Unknown &&
            (state.udp == UdpState::PreChecking || state.tcp == TcpState::PreChecking))
            state.deviceMode = isNew ? DeviceMode::Parallel : DeviceMode::Sequential;

        if (in.overTcp && state.tcp == TcpState::PreChecking) {
            state.tcp = TcpState::PreChecked;
            state.tcpTakesOverAt = After(kUdpHeadStart);
            if (server)
                server->tcpState = TcpState::RequestingRelay;
        } else if (!in.overTcp && state.udp == UdpState::PreChecking) {
            state.udp = UdpState::PreChecked;
        }
        session->peer.natType = natType;
        session->peer.libraryVersion = libraryVersion;
    }
}

void OnPreCheckRefused(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    const std::string uid = reader.Uid();
    if (reader.I32Le() != kServerRefusal)
        return;
    for (const SessionPtr& session : ConnectingTo(ctx, uid))
        session->connect.refused.byServer = true;
}

void OnDeviceUnknown(Context& ctx, const Incoming& in)
{
    for (const SessionPtr& session : ConnectingTo(ctx, CBodyReader(in.payload).Uid())) {
        if (ServerEntry* server = NoteServerVersion(*session, in))
            server->deniesDevice = true;
    }
}

} // namespace Qiv::IdLink
