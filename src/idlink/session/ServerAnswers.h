// What masters and servers say before a path is sought: device records, refusals, hello and pre-check answers.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

void OnDeviceRecord(Context& ctx, const Incoming& in);
void OnCapableDeviceRecord(Context& ctx, const Incoming& in);
void OnUidRefused(Context& ctx, const Incoming& in);
void OnTcpRelayRefused(Context& ctx, const Incoming& in);
void OnHelloAnswer(Context& ctx, const Incoming& in);
void OnHelloAck(Context& ctx, const Incoming& in);
void OnReachable(Context& ctx, const Incoming& in);
void OnPreCheckAnswer(Context& ctx, const Incoming& in);
void OnPreCheckRefused(Context& ctx, const Incoming& in);
void OnDeviceUnknown(Context& ctx, const Incoming& in);

// The session's entry for a listed server, which is added if there is room.
ServerEntry* AdoptServer(Session& session, Address listed);

} // namespace Qiv::IdLink
