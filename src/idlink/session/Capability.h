// Asking a device on the same host what it can do.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

int GetCapability(Context& ctx, const char* uid, IDLINK_CAPABILITY* out);

void OnCapabilityQuery(Context& ctx, const Incoming& in);
void OnCapabilityAnswer(Context& ctx, const Incoming& in);

} // namespace Qiv::IdLink
