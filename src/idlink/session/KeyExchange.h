// The exchange in which a client proves that it knows the device's key, and is given a key for the session.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

// Both block, and give 0 or an error. After an error the caller must close the session.
int CertifyAsClient(Context& ctx, Session& session, const Secret& userKey);
int CertifyAsDevice(Context& ctx, Session& session, const Secret& userKey);

void HandleAesProtocol(Context& ctx, Session& session, ByteView payload);

} // namespace Qiv::IdLink
