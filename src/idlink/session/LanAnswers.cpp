#include "idlink/session/LanMessages.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kAcceptInterval = 100ms;
constexpr Millis kAcceptLimit = 30s;

CBody OldAnswer(const Context& ctx, Address searcher)
{
    return CBody().Uid(ctx.device.uid).Endpoint(searcher).Text(ctx.options.deviceName, kNameFieldSize);
}

void Answer(Context& ctx, Address searcher, const RandomId& id, SearchResult result)
{
    ctx.Udp(searcher).Send({Msg::LanSearchAnswer, Route::kDeviceToClient},
                           OldAnswer(ctx, searcher).U32(IDLINK_VERSION).Id(id).U32(static_cast<uint32_t>(result)));
}

void AnswerTwice(Context& ctx, Address searcher, const RandomId& id, SearchResult result)
{
    SendTwice(ctx, [&ctx, searcher, id, result] { Answer(ctx, searcher, id, result); });
}

void KeepAccepting(Context& ctx, Session& session, Address searcher)
{
    const auto giveUp = [&ctx](Session& s) {
        s.connect.lan = LanState::GivenUp;
        if (s.state == SessionState::Reserved)
            ReleaseSession(ctx, s);
    };
    session.connect.lan = LanState::Accepted;
    Repeat(ctx, session,
           {.kind = TaskKind::Lan,
            .interval = kAcceptInterval,
            .limit = kAcceptLimit,
            .awaits = [](const Session& s) { return s.connect.lan == LanState::Accepted; },
            .send = [searcher](Context& context,
                               Session& s) { Answer(context, searcher, s.randomId, SearchResult::Accepted); },
            .giveUp = giveUp});
}

void OnRequest(Context& ctx, const Incoming& in, const RandomId& id, uint32_t libraryVersion)
{
    if (const SessionPtr known = FindByRandomId(ctx, id, Role::Device)) {
        if (known->IsOpen() && known->connect.lan == LanState::Accepted)
            AnswerTwice(ctx, in.from.peer, id, SearchResult::Accepted);
        return;
    }
    const SessionPtr session = AdmitClient(ctx, id, {});
    Answer(ctx, in.from.peer, id, session ? SearchResult::Accepted : SearchResult::NoRoom);
    if (!session)
        return;
    session->mode = IDLINK_MODE_LAN;
    session->peer.protocolVersion = in.header.version;
    session->peer.knowsPartial = in.header.Has(Flag::kKnowsPartial);
    session->peer.libraryVersion = libraryVersion;
    KeepAccepting(ctx, *session, in.from.peer);
}

void TakeLanPath(Context& ctx, Session& session, const Link& from)
{
    if (session.state == SessionState::Reserved)
        MarkConnected(ctx, session);
    session.connect.lan = LanState::Connected;
    SetSendPath(ctx, session, Path::Lan, from);
}

bool IsOwnPass(Context& ctx, uint32_t pass)
{
    if (ctx.options.lanPassNumber == 0)
        ctx.options.lanPassNumber = 1 + RandomBelow(kPassCount - 1);
    return pass == ctx.options.lanPassNumber;
}

} // namespace

void OnLanSearch(Context& ctx, const Incoming& in)
{
    // Only a device is looked for. A client that answered would reflect anyone's packets, larger, to anyone.
    if (ctx.device.uid.empty())
        return;
    if (in.payload.size() < kSearchSize) {
        ctx.Udp(in.from.peer).Send({Msg::LanSearchAnswer, Route::kDeviceToClient}, OldAnswer(ctx, in.from.peer));
        return;
    }
    CBodyReader reader(in.payload);
    const bool isForThisDevice = ctx.device.Is(reader.Uid());
    reader.Skip(kAddressSize);
    const uint32_t libraryVersion = reader.U32Le();
    const RandomId id = reader.Id();
    const auto mode = static_cast<SearchMode>(reader.U32Le());
    if (in.header.type == Msg::LanSearchWithPass && !IsOwnPass(ctx, reader.U32Le()))
        return;

    if (mode == SearchMode::List) {
        AnswerTwice(ctx, in.from.peer, {}, SearchResult::Listed);
    } else if (mode == SearchMode::Request && isForThisDevice) {
        OnRequest(ctx, in, id, libraryVersion);
    } else if (mode == SearchMode::Confirm && isForThisDevice) {
        const SessionPtr session = FindByRandomId(ctx, id, Role::Device);
        if (session && session->IsOpen() && session->connect.lan != LanState::Connected)
            TakeLanPath(ctx, *session, in.from);
    }
}

void CompleteLanConnect(Context& ctx, Session& session, const Link& from)
{
    if (session.state == SessionState::Reserved && session.connect.lan == LanState::Accepted)
        TakeLanPath(ctx, session, from);
}

} // namespace Qiv::IdLink
