#include "idlink/session/LanSearch.h"

#include "idlink/session/Knock.h"
#include "idlink/session/LanMessages.h"
#include "idlink/session/Punch.h"
#include "idlink/session/Reports.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kListInterval = 50ms;
constexpr Millis kLeastInterval = 10ms;
constexpr Millis kStepInterval = 100ms;
constexpr Millis kSequentialLimit = 1500ms;
constexpr Millis kDelayStep = 10ms;
constexpr uint32_t kRandomSteps = 6;
constexpr size_t kMaxDelayedSends = 100;

void Broadcast(Context& ctx, const Bytes& packet)
{
    const Interfaces interfaces = ReadInterfaces().value_or(Interfaces{});
    for (const auto& entry : interfaces.addresses)
        ctx.Udp({entry.ip | ~entry.netmask, kLanSearchPort}).Send(packet);
}

Bytes MakeSearch(const std::string& uid, const RandomId& id, SearchMode mode, uint32_t pass = 0)
{
    CBody body;
    body.Uid(uid).Zeros(kAddressSize).U32(IDLINK_VERSION).Id(id).U32(static_cast<uint32_t>(mode));
    if (pass != 0)
        body.U32(pass).PadTo(kSearchWithPassSize);
    return MakePacket({.type = pass != 0 ? Msg::LanSearchWithPass : Msg::LanSearch,
                       .route = Route::kClientToDevice,
                       .kind = mode == SearchMode::List},
                      body);
}

void BroadcastListing(Context& ctx, uint32_t round)
{
    Broadcast(ctx, MakeSearch("", {}, SearchMode::List, round % kPassCount));
}

void Record(SearchState& state, const FoundDevice& device)
{
    const auto add = [&](FoundDevices& found) {
        if (std::ranges::none_of(
                found, [&](const FoundDevice& d) { return d.uid == device.uid && d.address == device.address; }))
            found.push_back(device);
    };
    std::ranges::for_each(state.listings, add);
    if (state.background)
        add(*state.background);
}

// A device that cannot try several paths at once is not kept waiting long for the LAN.
bool HoldsUpConnect(const Context& ctx, const Session& session)
{
    const ConnectState& state = session.connect;
    const Millis limit = ctx.options.lanTimeout > 0ms ? ctx.options.lanTimeout : kSequentialLimit;
    return (state.udp == UdpState::PreChecked || state.tcp == TcpState::PreChecked) &&
           state.deviceMode == DeviceMode::Sequential && state.lan == LanState::Searching &&
           Clock::now() - session.connectStart >= limit;
}

bool IsSearching(const Session& session)
{
    return session.connect.lan == LanState::Searching || session.connect.lan == LanState::Knocking;
}

void OnOldAnswer(Context& ctx, const Incoming& in, const std::string& uid, Address seenAs)
{
    for (const SessionPtr& session : ConnectingTo(ctx, uid)) {
        if (session->connect.lan == LanState::GivenUp)
            continue;
        session->randomId = RandomId::Short(session->randomId.first);
        if (session->connect.lan == LanState::Searching)
            session->connect.lan = LanState::Knocking;
        if (!session->introduction)
            session->introduction.emplace();
        SendPunchTo(ctx, in.from.peer, uid, seenAs);
        SendKnock(ctx, in.from.peer, uid, session->randomId);
        StartRoundTrip(*session);
    }
}

void OnAccepted(Context& ctx, Session& session, const Incoming& in, uint32_t libraryVersion)
{
    ctx.Udp(in.from.peer).Send(MakeSearch(session.uid, session.randomId, SearchMode::Confirm));
    if (session.state == SessionState::Reserved) {
        session.roundTripStart = session.connectStart;
        session.peer.protocolVersion = in.header.version;
        session.peer.knowsPartial = in.header.Has(Flag::kKnowsPartial);
        session.peer.libraryVersion = libraryVersion;
        session.mode = IsPrivateIP(in.from.peer.ip) ? IDLINK_MODE_LAN : IDLINK_MODE_P2P;
        MarkConnected(ctx, session);
    }
    session.connect.lan = LanState::Connected;
    SetSendPath(ctx, session, Path::Lan, in.from);
    SendConnectResult(ctx, session, {.mode = IDLINK_MODE_LAN});
}

void OnConnectAnswer(Context& ctx, Session& session, const Incoming& in, SearchResult result, uint32_t libraryVersion)
{
    const bool takesPath = session.connect.deviceMode == DeviceMode::Sequential
                               ? session.state == SessionState::Reserved
                               : session.IsOpen();
    const bool isAccepted = result == SearchResult::Accepted && IsSearching(session) && takesPath;
    if ((result == SearchResult::NoRoom && session.connect.lan == LanState::Searching) ||
        (isAccepted && in.header.HasOption(Route::kDeviceBusy))) {
        session.peer.protocolVersion = in.header.version;
        session.connect.refused.byDevice = true;
    } else if (isAccepted) {
        OnAccepted(ctx, session, in, libraryVersion);
    }
}

} // namespace

void SendLater(Context& ctx, unsigned steps, std::function<void()> send)
{
    if (ctx.search.delayedSends == kMaxDelayedSends)
        return;
    // Nobody owns this task: the manager drops it when it stops, and that is before the context goes.
    ctx.network.manager.Create({.delay = kDelayStep * (steps + 1)}, [&ctx, send = std::move(send)](bool) {
        --ctx.search.delayedSends;
        send();
        return false;
    });
    ++ctx.search.delayedSends;
}

void SendTwice(Context& ctx, const std::function<void()>& send)
{
    send();
    SendLater(ctx, RandomBelow(kRandomSteps), send);
}

int ListDevices(Context& ctx, Millis wait, std::optional<Millis> interval, FoundDevices* found)
{
    if (const int error = ctx.OpenP2pSocket())
        return error;
    const auto listing = ctx.search.listings.emplace(ctx.search.listings.end());
    const Millis pause = interval.value_or(kListInterval);
    for (uint32_t round = 0; pause * round < wait && !ctx.IsStopping(); ++round) {
        BroadcastListing(ctx, interval ? 0 : round);
        ctx.Pause(pause);
    }
    *found = std::move(*listing);
    ctx.search.listings.erase(listing);
    return IDLINK_OK;
}

int StartBackgroundSearch(Context& ctx, Millis wait, Millis interval)
{
    if (ctx.search.background)
        return IDLINK_ERR_SEARCHING;
    if (const int error = ctx.OpenP2pSocket())
        return error;
    const auto search = [&ctx, round = 0u](bool isLast) mutable {
        if (isLast)
            ctx.search.background.reset();
        else
            BroadcastListing(ctx, round++);
        return true;
    };
    const Millis pause = interval == 0ms ? kListInterval : std::max(interval, kLeastInterval);
    ctx.search.backgroundTask = CTask(ctx.network.manager, {pause, wait}, search);
    ctx.search.background.emplace();
    return IDLINK_OK;
}

int TakeBackgroundResults(Context& ctx, size_t capacity, bool all, FoundDevices* found)
{
    if (!ctx.search.background)
        return IDLINK_ERR_NOT_SEARCHING;
    for (FoundDevice& device : *ctx.search.background) {
        if (found->size() < capacity && (all || device.isNew)) {
            found->push_back(device);
            device.isNew = false;
        }
    }
    return IDLINK_OK;
}

int StopBackgroundSearch(Context& ctx)
{
    ctx.search.backgroundTask.Reset();
    return std::exchange(ctx.search.background, std::nullopt) ? IDLINK_OK : IDLINK_ERR_NOT_SEARCHING;
}

void StartLanStep(Context& ctx, Session& session)
{
    if (ctx.options.lanTimeout == 0ms) {
        session.connect.lan = LanState::Skipped;
        return;
    }
    const auto giveUp = [](Session& s) { s.connect.lan = LanState::GivenUp; };
    const auto search = [giveUp](Context& context, Session& s) {
        if (HoldsUpConnect(context, s))
            return giveUp(s);
        const Bytes packet = MakeSearch(s.uid, s.randomId, SearchMode::Request);
        SendTwice(context, [&context, packet] { Broadcast(context, packet); });
    };
    session.connect.lan = LanState::Searching;
    Repeat(ctx, session,
           {.kind = TaskKind::Lan,
            .interval = kStepInterval,
            .limit = ctx.options.lanTimeout > 0ms ? ctx.options.lanTimeout : Repetition::kUsualLimit,
            .awaits = IsSearching,
            .send = search,
            .giveUp = giveUp});
}

void SearchAt(Context& ctx, const Session& session, uint32_t ip, unsigned repeats)
{
    const auto send = [&ctx, ip, packet = MakeSearch(session.uid, session.randomId, SearchMode::Request)] {
        ctx.Udp({ip, kLanSearchPort}).Send(packet);
    };
    send();
    for (unsigned steps = 0; steps < repeats; ++steps)
        SendLater(ctx, steps, send);
}

void OnLanSearchAnswer(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    const std::string uid = reader.Uid();
    const Address seenAs = reader.Endpoint();
    const std::string name(reader.Text(kNameFieldSize));
    const size_t size = in.payload.size();

    if (size < kAnswerSize) {
        if (size == kOldAnswerSize || size == kBareAnswerSize)
            Record(ctx.search, {uid, in.from.peer, size == kBareAnswerSize ? " " : name.substr(0, kMaxNameLength)});
        if (ctx.search.listings.empty())
            OnOldAnswer(ctx, in, uid, seenAs);
        return;
    }

    const uint32_t libraryVersion = reader.U32Le();
    const SessionPtr session = FindByRandomId(ctx, reader.Id(), Role::Client);
    const auto result = static_cast<SearchResult>(reader.U32Le());
    if (result == SearchResult::Listed)
        Record(ctx.search, {uid, in.from.peer, name});
    else if (session && session->uid == uid)
        OnConnectAnswer(ctx, *session, in, result, libraryVersion);
}

} // namespace Qiv::IdLink
