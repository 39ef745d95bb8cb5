#include "idlink/session/Traffic.h"

#include "idlink/session/KeyExchange.h"
#include "idlink/session/Reliable.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr uint32_t kIdPrefixSize = 12;
constexpr size_t kIdSize = 8;
// How long after the first data of a burst the idle callbacks run, and RDT acknowledges.
constexpr Millis kIdleDelay = 2ms;

// The types that one message takes on its way, as one end sends it.
struct Forms {
    Msg direct;
    Msg toRelay;
    Msg relayed;
};

using FormsByRole = std::array<Forms, 2>;

constexpr FormsByRole kData{{{Msg::DataToDevice, Msg::ClientDataToRelay, Msg::RelayedClientData},
                             {Msg::DataToClient, Msg::DeviceDataToRelay, Msg::RelayedDeviceData}}};
constexpr FormsByRole kAlive{{{Msg::AliveToDevice, Msg::ClientAliveToRelay, Msg::RelayedClientAlive},
                              {Msg::AliveToClient, Msg::DeviceAliveToRelay, Msg::RelayedDeviceAlive}}};
constexpr FormsByRole kClose{{{Msg::CloseToDevice, Msg::ClientCloseToRelay, Msg::RelayedClientClose},
                              {Msg::CloseToClient, Msg::DeviceCloseToRelay, Msg::RelayedDeviceClose}}};

// Types and routes the packet for the session's path, and protects it where the session holds a key.
Bytes Frame(const Context& ctx, const Session& session, const FormsByRole& formsByRole, Header header, ByteView payload)
{
    const bool isClient = session.role == Role::Client;
    const Forms& forms = formsByRole[static_cast<size_t>(session.role)];
    if (session.IsRelayed()) {
        header.type = forms.toRelay;
        header.route = isClient ? Route::kClientToServer : Route::kDeviceToServer;
        header.shortId = session.relayId;
    } else {
        header.type = forms.direct;
        header.route = isClient ? Route::kClientToDevice : Route::kDeviceToClient;
    }
    if (!session.key || header.kind == kKeyExchangeKind)
        return MakePacket(header, payload);

    const uint8_t mask = &formsByRole == &kAlive ? 0 : ctx.config.scrambler.Mask(header.sequence);
    if (!session.IsRelayed())
        return MakeProtectedPacket(header, payload, mask, *session.key);

    // The relay cannot read a protected header, so the packet travels inside a plain one.
    Header inner = header;
    inner.type = forms.relayed;
    inner.route |= isClient ? Route::kRelayToDevice : Route::kRelayToClient;
    header.route |= Route::kWrapsProtected;
    return MakePacket(header, MakeProtectedPacket(inner, payload, mask, *session.key));
}

bool IsRelayed(Msg type)
{
    return type >= Msg::RelayedClientData;
}

// Finds the connected session of a packet: by the full id where it carries one, else by the relay's id, the short
// id or the sender.
SessionPtr Identify(Context& ctx, const Incoming& in, std::optional<RandomId> id)
{
    const Header& header = in.header;
    const auto find = [&](const auto& matches) {
        return FindSession(ctx, [&](const Session& s) { return s.IsOpen() && matches(s); });
    };
    const auto isSender = [&](const Session& s) { return s.CurrentLink().peer == in.from.peer; };

    if (!id && !IsRelayed(header.type) && header.shortId != 0)
        id = RandomId::Short(header.shortId);

    SessionPtr session;
    if (id) {
        session = find([&](const Session& s) { return id->first != 0 && s.randomId == *id; });
        if (!session && id->isShort && header.type == Msg::AliveToDevice)
            session = find(isSender);
    } else if (IsRelayed(header.type)) {
        const auto path = static_cast<size_t>(in.overTcp ? Path::TcpRelay : Path::UdpRelay);
        session =
            find([&](const Session& s) { return s.relayId == header.shortId && s.links[path].peer == in.from.peer; });
    } else {
        // A peer may have several sessions, of which one at a time exchanges keys.
        if (header.kind == kKeyExchangeKind)
            session = find([&](const Session& s) { return s.exchange.IsRunning() && s.LeadsTo(in.from.peer); });
        if (!session)
            session = find(isSender);
    }

    if (session && (header.type == Msg::DataToDevice || header.type == Msg::AliveToDevice))
        CompleteLanConnect(ctx, *session, in.from);
    return StatusOf(session.get()) == IDLINK_OK ? session : nullptr;
}

// For alive and close messages, whose payload is the full id or nothing.
SessionPtr IdentifyBare(Context& ctx, const Incoming& in)
{
    const bool hasId = in.header.Has(Flag::kRandomId) || (IsRelayed(in.header.type) && in.payload.size() == kIdSize);
    CBodyReader reader(in.payload);
    const auto id = hasId ? std::optional(reader.Id()) : std::nullopt;
    return reader.Ok() ? Identify(ctx, in, id) : nullptr;
}

// The peer has the direct path too. Its port may have changed since.
void NoteSender(Session& session, const Incoming& in)
{
    if (!IsRelayed(in.header.type)) {
        session.confirmationsLeft = 0;
        session.LinkOf(Path::P2p).peer = in.from.peer;
    }
}

void OnReliableData(Context& ctx, const Incoming& in)
{
    const auto packet = ParseReliable(in);
    if (!packet)
        return;
    const bool hasId = !packet->sender.isShort || !IsRelayed(in.header.type);
    if (const SessionPtr session = Identify(ctx, in, hasId ? std::optional(packet->sender) : std::nullopt)) {
        NoteSender(*session, in);
        OnReliable(ctx, *session, in.header, *packet);
    }
}

} // namespace

Channel* OpenChannel(Session& session, unsigned channel)
{
    return channel < IDLINK_CHANNELS && session.channels[channel].on ? &session.channels[channel] : nullptr;
}

int ChannelOn(Context&, Session& session, unsigned channel)
{
    if (channel >= IDLINK_CHANNELS)
        return IDLINK_ERR_CHANNEL_OFF;
    session.channels[channel].on = true;
    return IDLINK_OK;
}

int ChannelOff(Context& ctx, Session& session, unsigned channel)
{
    if (channel >= IDLINK_CHANNELS)
        return IDLINK_ERR_CHANNEL_OFF;
    if (channel != 0) {
        Channel& state = session.channels[channel];
        state.on = false;
        state.expectedSequence = 0;
        state.queue.clear();
        state.onReceive = {};
        state.onIdle = {};
        ctx.changed.NotifyAll();
    }
    return IDLINK_OK;
}

int GetFreeChannel(Context& ctx, Session& session)
{
    for (unsigned channel = 1; channel < IDLINK_CHANNELS; ++channel) {
        if (!OpenChannel(session, channel)) {
            ChannelOff(ctx, session, channel);
            ChannelOn(ctx, session, channel);
            return static_cast<int>(channel);
        }
    }
    return IDLINK_ERR_CHANNELS_FULL;
}

int WriteSession(Context& ctx, Session& session, ByteView data, unsigned channel)
{
    if (ctx.device.isBanned)
        return IDLINK_ERR_BANNED;
    if (!OpenChannel(session, channel))
        return IDLINK_ERR_CHANNEL_OFF;
    if (data.size() > IDLINK_MAX_WRITE)
        return IDLINK_ERR_ARGUMENT;
    if (!session.CurrentLink())
        return IDLINK_ERR_NO_PATH;

    Header header{.channel = static_cast<uint8_t>(channel)};
    CBody payload;
    if (!session.randomId.isShort) {
        header.flags = Flag::kRandomId;
        payload.U32(kIdPrefixSize).Id(session.randomId);
    }
    return SendData(ctx, session, header, payload.Append(data)) ? static_cast<int>(data.size()) : 0;
}

int ReadSession(Context& ctx, Session& session, std::span<uint8_t> buffer, unsigned timeoutMs, unsigned channel,
                ReadDetails details)
{
    const auto error = [&]() -> int {
        if (ctx.device.isBanned)
            return IDLINK_ERR_BANNED;
        if (const int status = StatusOf(&session))
            return status;
        return OpenChannel(session, channel) ? IDLINK_OK : IDLINK_ERR_CHANNEL_OFF;
    };
    const auto hasData = [&] { return OpenChannel(session, channel) && !session.channels[channel].queue.empty(); };
    if (error() != 0)
        return error();
    if (!ctx.Wait(After(Millis(timeoutMs)), [&] { return hasData() || error() != 0; }))
        return timeoutMs == 0 ? 0 : IDLINK_ERR_TIMED_OUT;
    if (!hasData())
        return error();

    Channel& state = session.channels[channel];
    const Channel::Datagram datagram = std::move(state.queue.front());
    state.queue.pop_front();
    if (details.sequence)
        *details.sequence = datagram.sequence;
    if (details.lost)
        *details.lost = datagram.sequence != state.expectedSequence;
    state.expectedSequence = static_cast<uint16_t>(datagram.sequence + 1);
    const size_t count = std::min(buffer.size(), datagram.data.size());
    std::copy_n(datagram.data.begin(), count, buffer.begin());
    return static_cast<int>(count);
}

bool SendData(Context& ctx, Session& session, Header header, ByteView payload)
{
    if (header.kind != kKeyExchangeKind)
        header.sequence = static_cast<uint16_t>(session.channels[header.channel].sent++);
    // A key exchange message has no room for a full id. Without a short one, its receiver goes by the sender.
    if (header.kind != kKeyExchangeKind || session.randomId.isShort)
        header.shortId = static_cast<uint16_t>(session.randomId.first);
    if (session.scramblesPartially)
        header.flags |= Flag::kPartial;
    return session.CurrentLink().Send(Frame(ctx, session, kData, header, payload));
}

void SendAlive(Context& ctx, Session& session)
{
    const Bytes packet = session.randomId.isShort
                             ? Frame(ctx, session, kAlive, {}, {})
                             : Frame(ctx, session, kAlive, {.flags = Flag::kRandomId}, CBody().Id(session.randomId));
    session.CurrentLink().Send(packet);
}

Bytes MakeClose(Context& ctx, Session& session)
{
    if (session.randomId.isShort || session.IsRelayed())
        return Frame(ctx, session, kClose, {.shortId = static_cast<uint16_t>(session.randomId.first)}, {});
    return Frame(ctx, session, kClose, {.flags = Flag::kRandomId}, CBody().Id(session.randomId));
}

bool Deliver(Context& ctx, Session& session, const Header& header, ByteView data)
{
    session.silentSeconds = 0;
    Channel& channel = session.channels[header.channel];
    // A copy, because the callback may replace itself.
    if (const auto onReceive = channel.onReceive) {
        session.hadData.set(header.channel);
        if (!ctx.idleTask) {
            ctx.idleTask = CTask(ctx.network.manager, {.delay = kIdleDelay}, [&ctx](bool) {
                DoRecvIdle(ctx);
                return false;
            });
        }
        onReceive(data, IDLINK_OK);
        return true;
    }
    if (channel.on) {
        channel.queue.push_back({header.sequence, ToBytes(data)});
        ++channel.received;
    }
    return channel.on;
}

void DoRecvIdle(Context& ctx)
{
    ctx.idleTask.Reset();
    ctx.packetsSinceIdle = 0;
    for (const SessionPtr& slot : ctx.sessions) {
        const SessionPtr session = slot; // A callback may close it.
        for (size_t i = 0; session && session->hadData.any(); ++i) {
            const auto onIdle = session->hadData[i] ? session->channels[i].onIdle : nullptr;
            session->hadData.reset(i);
            if (onIdle)
                onIdle();
        }
    }
}

void OnData(Context& ctx, const Incoming& in)
{
    if (in.header.Has(Flag::kReliable))
        return OnReliableData(ctx, in);

    CBodyReader reader(in.payload);
    std::optional<RandomId> id;
    if (in.header.Has(Flag::kRandomId)) {
        const uint32_t prefixSize = reader.U32Le();
        id = reader.Id();
        if (prefixSize < kIdPrefixSize)
            reader.Fail();
        reader.Seek(prefixSize);
    }
    const SessionPtr session = reader.Ok() ? Identify(ctx, in, id) : nullptr;
    if (!session)
        return;
    NoteSender(*session, in);
    if (in.header.kind == kKeyExchangeKind)
        HandleAesProtocol(ctx, *session, reader.Rest());
    else
        Deliver(ctx, *session, in.header, reader.Rest());
}

void OnAlive(Context& ctx, const Incoming& in)
{
    if (const SessionPtr session = IdentifyBare(ctx, in)) {
        session->silentSeconds = 0;
        NoteSender(*session, in);
    }
}

void OnClose(Context& ctx, const Incoming& in)
{
    if (const SessionPtr session = IdentifyBare(ctx, in))
        EndSession(*session, SessionState::PeerClosed);
}

} // namespace Qiv::IdLink
