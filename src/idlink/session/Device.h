// Playing the device: the login at the servers, and the sessions that clients open.
#pragma once

#include "idlink/session/Session.h"

#include <deque>

namespace Qiv::IdLink {

struct Context;

using Capabilities = std::array<uint8_t, 7>;

struct DeviceState {
    bool Is(const std::string& other) const { return !uid.empty() && uid == other; }

    std::string uid; // Empty on a client.
    Capabilities capabilities{1, 1, 1, 1, 1, 1, 1};
    std::shared_ptr<CUdpSocket> searchSocket;

    bool loginStarted = false;
    bool isRefused = false;
    bool isNotPermitted = false;
    bool isBanned = false;
    unsigned loginInfo = 0;
    int unansweredLogins = 0;
    uint32_t loginSerial = 0;
    uint32_t mostPortChanges = 0;
    std::chrono::seconds usualPeriod = 25s;
    std::chrono::seconds period = 1s;
    bool loginIsDue = false;
    std::shared_ptr<CTcpSocket> server; // Where UDP does not get through.
    std::jthread keeper;                // Repeats the login.

    bool listens = false;
    bool listenMustEnd = false;
    uint16_t secureMode = IDLINK_SECURE_NEVER;
    // Of the latest clients. A client says what it wants before it has a session.
    std::deque<std::pair<RandomId, uint16_t>> secureRequests;
    // Their late messages must not open a session again.
    std::deque<RandomId> closedClients;
};

// Blocks until a server is reached.
int DeviceLogin(Context& ctx, const char* uid);
bool SendDeviceLogin(Context& ctx, const Link& server);
// Looks up the masters' names, without the lock. Fails when none has an address.
bool ResolveMasters(Context& ctx, const std::vector<std::string>& names, bool autoAppend);

void OnLoginAnswer(Context& ctx, const Incoming& in);
void OnLoginFlag(Context& ctx, const Incoming& in);
void OnPing(Context& ctx, const Incoming& in);

int Listen(Context& ctx, unsigned timeoutMs);
int ListenSecurely(Context& ctx, unsigned timeoutMs, const char* key, unsigned secureMode);
int ExitListen(Context& ctx);

bool HasRoomFor(const Context& ctx, const RandomId& client);
// The client's session, which is reserved if it has none. A client without an id is known by its address.
SessionPtr AdmitClient(Context& ctx, const RandomId& client, Address address);
void NoteSecureRequest(Context& ctx, const RandomId& client, uint16_t secureMode);
void RememberClosed(Context& ctx, const RandomId& client);

} // namespace Qiv::IdLink
