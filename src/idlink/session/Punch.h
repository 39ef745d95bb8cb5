// Hole punching. A server introduces client and device to each other; both knock at every address they were given,
// and the first knock that is answered becomes the path.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

void StartPunching(Context& ctx, Session& session, Millis usualLimit);

// Tells a peer at which address it should knock.
void SendPunchTo(Context& ctx, Address to, const std::string& uid, Address knockAt);

void OnPunchTo(Context& ctx, const Incoming& in);

} // namespace Qiv::IdLink
