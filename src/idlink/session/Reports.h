// What a client or a device tells the servers for their statistics. Nothing answers these.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

struct ConnectResult {
    int result = 0;
    uint8_t mode = 0xFF; // An IDLINK_MODE_ value where a path came up.
    Address relay{};
    bool mayUseTcp = false;
};

// For servers from version 12 on.
void SendConnectResult(Context& ctx, Session& session, const ConnectResult& result);
// For older servers.
void SendConnectSuccess(Context& ctx, Session& session);
void SendConnectErrorCodeBySession(Context& ctx, Session& session, int code, std::string_view text, ByteView extra);
// A device's view of the masters and of its servers.
void SendDiagnosticReport(Context& ctx, std::span<const Address> servers);

} // namespace Qiv::IdLink
