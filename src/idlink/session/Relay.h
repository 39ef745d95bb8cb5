// Sessions that one of the device's servers carries, over UDP or over TCP.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

void StartUdpRelay(Context& ctx, Session& session);
void StartTcpRelay(Context& ctx, Session& session);

void OnRelayAnswer(Context& ctx, const Incoming& in);
void OnSessionInfo(Context& ctx, const Incoming& in);
// A server asks the device whether it takes a client.
void OnRelayKnock(Context& ctx, const Incoming& in);

} // namespace Qiv::IdLink
