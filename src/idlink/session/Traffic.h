// What connected sessions send and receive: data on their channels, alive messages and the close.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

// In the header's `kind`: the payload is a message of the key exchange.
constexpr uint8_t kKeyExchangeKind = 4;

// Null unless the channel is on.
Channel* OpenChannel(Session& session, unsigned channel);
int ChannelOn(Context& ctx, Session& session, unsigned channel);
int ChannelOff(Context& ctx, Session& session, unsigned channel);
int GetFreeChannel(Context& ctx, Session& session);

// Gives the length, 0 when the socket did not take the packet, or an error.
int WriteSession(Context& ctx, Session& session, ByteView data, unsigned channel);

struct ReadDetails {
    uint16_t* sequence = nullptr;
    uint8_t* lost = nullptr;
};

int ReadSession(Context& ctx, Session& session, std::span<uint8_t> buffer, unsigned timeoutMs, unsigned channel,
                ReadDetails details);

// Sends a data packet on the session's path. `header` gives the channel, the kind and the flags that describe
// `payload`; the rest is filled in.
bool SendData(Context& ctx, Session& session, Header header, ByteView payload);
void SendAlive(Context& ctx, Session& session);
Bytes MakeClose(Context& ctx, Session& session);

// Hands data to the channel's callback or queue. Fails when the channel is off.
bool Deliver(Context& ctx, Session& session, const Header& header, ByteView data);
// Runs the idle callbacks of the channels that have had data.
void DoRecvIdle(Context& ctx);

void OnData(Context& ctx, const Incoming& in);
void OnAlive(Context& ctx, const Incoming& in);
void OnClose(Context& ctx, const Incoming& in);

} // namespace Qiv::IdLink
