#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

// Hands a packet to the handler of its type, unless it is too short for that type or its sender may not send it.
void Dispatch(Context& ctx, const Incoming& in);

} // namespace Qiv::IdLink
