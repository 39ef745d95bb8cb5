// Reliable packets: one datagram at a time on a channel, repeated until it is acknowledged.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

struct ReliablePacket {
    uint32_t id = 0;
    RandomId sender;
    bool isAcknowledgement = false;
    ByteView data;
};

std::optional<ReliablePacket> ParseReliable(const Packet& packet);
void OnReliable(Context& ctx, Session& session, const Header& header, const ReliablePacket& packet);

int WriteReliable(Context& ctx, Session& session, ByteView data, unsigned channel, unsigned timeoutMs);
int AbortReliable(Context& ctx, Session& session, unsigned channel);

// The single steps. The two sends give the bytes sent, 0 when the socket took none, or -1 when the channel is off.
int NextReliableId(Context& ctx, Session& session, unsigned channel);
int SendReliable(Context& ctx, Session& session, unsigned channel, uint32_t id, ByteView data);
int SendReliableAck(Context& ctx, Session& session, unsigned channel, uint32_t id);

} // namespace Qiv::IdLink
