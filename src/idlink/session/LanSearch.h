// Finding devices on the local network: to list them, and to connect to one without any server.
#pragma once

#include "idlink/session/Session.h"

namespace Qiv::IdLink {

struct Context;

constexpr uint16_t kLanSearchPort = 32761;

struct FoundDevice {
    std::string uid;
    Address address;
    std::string name;
    bool isNew = true;
};

using FoundDevices = std::vector<FoundDevice>;

struct SearchState {
    std::list<FoundDevices> listings; // Of the calls that are searching now.
    std::optional<FoundDevices> background;
    CTask backgroundTask;
    size_t delayedSends = 0;
};

// Searches for `wait`. With an `interval` every device is asked each time; without, they are asked in turns.
int ListDevices(Context& ctx, Millis wait, std::optional<Millis> interval, FoundDevices* found);
int StartBackgroundSearch(Context& ctx, Millis wait, Millis interval);
int TakeBackgroundResults(Context& ctx, size_t capacity, bool all, FoundDevices* found);
int StopBackgroundSearch(Context& ctx);

// The part of a connect that asks the LAN for the session's device.
void StartLanStep(Context& ctx, Session& session);
// Asks one host, at once and `repeats` more times.
void SearchAt(Context& ctx, const Session& session, uint32_t ip, unsigned repeats);
void OnLanSearchAnswer(Context& ctx, const Incoming& in);

// The device's side.
void OnLanSearch(Context& ctx, const Incoming& in);
// Any packet of a client whose request was accepted completes its connect.
void CompleteLanConnect(Context& ctx, Session& session, const Link& from);

} // namespace Qiv::IdLink
