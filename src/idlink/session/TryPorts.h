// Punching through a NAT that gives each destination a new port. The side without such a NAT guesses at the other's
// ports; the side behind it knocks from many sockets, so that there are many ports to hit.
#pragma once

#include "idlink/session/Body.h"
#include "idlink/session/Sockets.h"

#include <deque>

namespace Qiv::IdLink {

struct Context;

enum class TryPortMode { SweepSockets, GuessPorts };

struct TryPortState {
    struct Node {
        std::string uid;
        RandomId id;
        TryPortMode mode;
        WanAddresses addresses{};
        std::optional<uint16_t> randomBase{}; // In place of the addresses' own ports.
        unsigned step = 0;
        unsigned cycle = 0;
        unsigned cycleLimit = 0;
        Time refreshed{};
    };

    std::deque<Node> nodes; // They take turns.
    std::vector<std::shared_ptr<CUdpSocket>> sockets;
    CTask task;
};

void AddTryPortNode(Context& ctx, const std::string& uid, const RandomId& id, const WanAddresses& addresses,
                    TryPortMode mode);
void ReleaseTryPortNode(Context& ctx, const RandomId& id);

} // namespace Qiv::IdLink
