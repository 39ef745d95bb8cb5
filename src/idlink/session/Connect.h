// Turning a UID into a session: the connect loop, and the answers of masters and servers that drive it.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

int GetSessionId(Context& ctx);
// These three block. They give the session's id, or an error and no session.
int ConnectOnSession(Context& ctx, const char* uid, int sid);
int ConnectByUid(Context& ctx, const char* uid);
int ConnectSecurely(Context& ctx, const char* uid, const char* key, unsigned secureMode);
int StopConnect(Context& ctx, int sid);

bool SendQueryDevice(const Link& master, const std::string& uid, Role role);
void SendHello(const Link& server, bool isDiagnostic = false);
void SendPreCheck(const Link& server, const std::string& uid);

} // namespace Qiv::IdLink
