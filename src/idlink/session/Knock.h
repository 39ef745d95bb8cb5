// The three-way exchange that proves a direct path: knock, reply, confirmation. Either end may knock.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

// Two fillers go first, to open the NAT.
void SendKnock(Context& ctx, Address to, const std::string& uid, const RandomId& id);
void SendBareKnock(Context& ctx, const Link& link, const std::string& uid, const RandomId& id);

void OnKnock(Context& ctx, const Incoming& in);
// A reply or a confirmation.
void OnKnockAnswer(Context& ctx, const Incoming& in);

} // namespace Qiv::IdLink
