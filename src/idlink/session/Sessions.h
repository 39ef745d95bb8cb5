// The session table, and the life of a session from its reservation to its release.
#pragma once

#include "idlink/session/Context.h"

namespace Qiv::IdLink {

// Null when the table is full.
SessionPtr ReserveSession(Context& ctx);
// Null for an id that is out of range or free.
SessionPtr SessionAt(const Context& ctx, int sid);
// 0 for a connected session, else why it cannot be used.
int StatusOf(const Session* session);

SessionPtr FindSession(const Context& ctx, const std::function<bool(const Session&)>& matches);
SessionPtr FindByRandomId(const Context& ctx, const RandomId& id, Role role);
SessionPtr FindConnectedByUid(const Context& ctx, const std::string& uid);
// The sessions that this client is connecting to `uid` and that have no path yet.
std::vector<SessionPtr> ConnectingTo(const Context& ctx, const std::string& uid);
// Null when `from` is none of the session's servers.
ServerEntry* FindServer(Session& session, const Incoming& in);
std::vector<const CAesKey*> KeysOfPeersAt(const Context& ctx, Address sender);

// The task ends with the session at the latest.
void AddTask(Context& ctx, Session& session, TaskKind kind, const CSockTaskManager::Schedule& schedule,
             std::function<bool(Session&, bool isLast)> body);
void DeleteTasks(Session& session, TaskKind kind);

// A step of a connect: send now and at each interval, for as long as an answer is awaited.
struct Repetition {
    static constexpr Millis kUsualLimit = 60s;

    TaskKind kind;
    Millis interval;
    Millis limit = kUsualLimit;
    std::function<bool(const Session&)> awaits;
    std::function<void(Context&, Session&)> send{};
    std::function<void(Session&)> giveUp;
};

void Repeat(Context& ctx, Session& session, Repetition repetition);

void StartRoundTrip(Session& session);
// Measures once, and only after a start.
void FinishRoundTrip(Session& session);
// How long to wait for an answer of the peer. 0 when the round trip was not measured.
Millis PacingInterval(const Session& session);

// Makes a reserved session a connected one, and starts to keep it alive.
void MarkConnected(Context& ctx, Session& session);
// Records a way to the peer, and takes it unless a better one is in use.
void SetSendPath(Context& ctx, Session& session, Path path, const Link& link);
// The peer has closed the session or is gone. The record stays until the application closes it.
void EndSession(Session& session, SessionState state);
void RunCloseCallbacks(Session& session, int reason);
// Tells the peer and releases the record.
void CloseSession(Context& ctx, Session& session);
void ReleaseSession(Context& ctx, Session& session);

int DescribeSession(Context& ctx, Session& session, IDLINK_SESSION_INFO_EX* info);
int ReInitSocket(Context& ctx, int udpPort);

} // namespace Qiv::IdLink
