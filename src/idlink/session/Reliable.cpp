#include "idlink/session/Reliable.h"

#include "idlink/session/Sessions.h"
#include "idlink/session/Traffic.h"

namespace Qiv::IdLink {
namespace {

constexpr Millis kRepeatInterval = 100ms;
constexpr uint32_t kFirstLibraryWithReliable = 0x010D0A00;
constexpr int kChannelIsOff = -1;

enum Kind : uint8_t { kData = 0, kAcknowledgement = 1 };

int Send(Context& ctx, Session& session, unsigned channel, uint32_t id, Kind kind, ByteView data)
{
    if (!OpenChannel(session, channel))
        return kChannelIsOff;
    if (data.size() > IDLINK_MAX_RELIABLE_WRITE)
        return IDLINK_ERR_RELIABLE_TOO_LONG;
    if (!session.CurrentLink())
        return IDLINK_ERR_NO_PATH;

    Header header{.channel = static_cast<uint8_t>(channel), .flags = Flag::kReliable};
    CBody payload;
    payload.U32(id).U32(session.randomId.first).Zeros(1).U8(kind).Zeros(2);
    if (session.peer.protocolVersion > kNewFormVersion && !session.randomId.isShort) {
        header.flags |= Flag::kRandomId;
        payload.U32(session.randomId.second);
    }
    const ByteView bytes = payload.Append(data);
    return SendData(ctx, session, header, bytes) ? static_cast<int>(kHeaderSize + bytes.size()) : 0;
}

int CheckSupport(Session& session, unsigned channel)
{
    if (session.IsRelayed() && !session.relayCarriesReliable)
        return IDLINK_ERR_RELIABLE_OLD_RELAY;
    if (!session.IsRelayed() && session.peer.protocolVersion < kNewFormVersion)
        return IDLINK_ERR_RELIABLE_OLD_PEER;
    if (session.role == Role::Client && session.path != Path::Lan &&
        session.peer.libraryVersion < kFirstLibraryWithReliable)
        return IDLINK_ERR_RELIABLE_OLD_PEER;
    return OpenChannel(session, channel) ? IDLINK_OK : IDLINK_ERR_CHANNEL_OFF;
}

int RepeatUntilAcknowledged(Context& ctx, Session& session, ByteView data, unsigned channel, Time deadline)
{
    const Channel::Reliable& state = session.channels[channel].reliable;
    const auto isOver = [&] { return state.acknowledged || state.aborted || StatusOf(&session) != IDLINK_OK; };
    while (!isOver() && !ctx.IsStopping() && Clock::now() < deadline) {
        SendReliable(ctx, session, channel, *state.awaited, data);
        ctx.Wait(std::min(deadline, After(kRepeatInterval)), isOver);
    }
    if (state.aborted)
        return IDLINK_ERR_RELIABLE_ABORTED;
    if (state.acknowledged)
        return IDLINK_OK;
    if (session.state == SessionState::Released)
        return IDLINK_ERR_NO_SESSION;
    return isOver() || ctx.IsStopping() ? IDLINK_ERR_RELIABLE_CUT_OFF : IDLINK_ERR_TIMED_OUT;
}

} // namespace

std::optional<ReliablePacket> ParseReliable(const Packet& packet)
{
    CByteReader reader(packet.payload);
    const uint32_t id = reader.U32Le();
    const uint32_t firstWord = reader.U32Le();
    reader.Skip(1);
    const uint8_t kind = reader.U8();
    reader.Skip(2);
    const RandomId sender =
        packet.header.Has(Flag::kRandomId) ? RandomId{firstWord, reader.U32Le()} : RandomId::Short(firstWord);
    if (!reader.Ok() || kind > kAcknowledgement)
        return std::nullopt;
    return ReliablePacket{id, sender, kind == kAcknowledgement, reader.Rest()};
}

void OnReliable(Context& ctx, Session& session, const Header& header, const ReliablePacket& packet)
{
    Channel::Reliable& state = session.channels[header.channel].reliable;
    if (packet.isAcknowledgement) {
        state.acknowledged |= state.awaited == packet.id;
        return;
    }
    if (packet.id > state.lastReceived && Deliver(ctx, session, header, packet.data))
        state.lastReceived = packet.id;
    if (packet.id == state.lastReceived)
        SendReliableAck(ctx, session, header.channel, packet.id);
}

int WriteReliable(Context& ctx, Session& session, ByteView data, unsigned channel, unsigned timeoutMs)
{
    if (data.size() > IDLINK_MAX_RELIABLE_WRITE)
        return IDLINK_ERR_RELIABLE_TOO_LONG;
    if (const int error = CheckSupport(session, channel))
        return error;
    Channel::Reliable& state = session.channels[channel].reliable;
    if (state.awaited)
        return IDLINK_ERR_RELIABLE_BUSY;

    state.awaited = ++state.lastSent;
    const int result = RepeatUntilAcknowledged(ctx, session, data, channel, DeadlineOrNever(timeoutMs));
    state.awaited.reset();
    state.acknowledged = state.aborted = false;
    return result;
}

int AbortReliable(Context& ctx, Session& session, unsigned channel)
{
    if (const int error = CheckSupport(session, channel))
        return error;
    session.channels[channel].reliable.aborted = true;
    ctx.changed.NotifyAll();
    return IDLINK_OK;
}

int NextReliableId(Context&, Session& session, unsigned channel)
{
    return channel < IDLINK_CHANNELS ? static_cast<int>(++session.channels[channel].reliable.lastSent)
                                     : IDLINK_ERR_CHANNEL_OFF;
}

int SendReliable(Context& ctx, Session& session, unsigned channel, uint32_t id, ByteView data)
{
    return Send(ctx, session, channel, id, kData, data);
}

int SendReliableAck(Context& ctx, Session& session, unsigned channel, uint32_t id)
{
    return Send(ctx, session, channel, id, kAcknowledgement, {});
}

} // namespace Qiv::IdLink
