#include "idlink/session/TryPorts.h"

#include "idlink/session/Knock.h"

namespace Qiv::IdLink {
namespace {

using Node = TryPortState::Node;

constexpr unsigned kSockets = 230;
constexpr unsigned kGuessesPerCycle = 1024;
constexpr unsigned kGuessCycles = 3;
constexpr unsigned kSweepCycles = 1;
constexpr Millis kGuessPause = 20ms;
constexpr Millis kSocketPause = 1ms;
constexpr Millis kSweepPause = 5s;
constexpr Millis kNodeLifetime = 60s;
// Enough to pass the own NAT, and too few to reach the peer's and be taken for an attack.
constexpr int PassPortTTL = 12;
constexpr int defaultTTL = 128;

uint16_t RandomPort()
{
    constexpr uint32_t kLowest = 1025;
    return static_cast<uint16_t>(kLowest + RandomBelow(0x10000 - kLowest));
}

// By turns above the base, below it, and anywhere.
uint16_t Guess(uint16_t base, unsigned step)
{
    if (step % 3 == 2)
        return RandomPort();
    return static_cast<uint16_t>(step % 3 == 1 ? base - step / 3 : base + step / 3);
}

Millis GuessPorts(Context& ctx, Node& node)
{
    for (const Address address : node.addresses) {
        if (address.ip != 0) {
            const Address guess = address.WithPort(Guess(node.randomBase.value_or(address.port), node.step));
            SendBareKnock(ctx, ctx.Udp(guess), node.uid, node.id);
        }
    }
    if (++node.step == kGuessesPerCycle) {
        node.step = 0;
        node.randomBase = node.cycle < 2 || node.cycle % 2 == 1 ? std::nullopt : std::optional(RandomPort());
        ++node.cycle;
    }
    return kGuessPause;
}

Millis SweepSockets(Context& ctx, Node& node)
{
    auto& sockets = ctx.tryPorts.sockets;
    while (sockets.size() <= node.step) {
        sockets.push_back(std::make_shared<CUdpSocket>(ctx.network));
        sockets.back()->Open(0, CUdpSocket::Use::Plain); // One that fails sends nothing.
    }
    const auto socket = sockets[node.step];
    socket->SetTimeToLive(PassPortTTL);
    for (const Address address : node.addresses) {
        if (address.ip != 0)
            SendBareKnock(ctx, {socket, address}, node.uid, node.id);
    }
    socket->SetTimeToLive(defaultTTL);

    if (++node.step < kSockets)
        return kSocketPause;
    node.step = 1;
    ++node.cycle;
    return kSweepPause;
}

// The sockets stay open through the pause after a sweep: that is when the peer's guesses hit them.
void TakeTurn(Context& ctx)
{
    TryPortState& state = ctx.tryPorts;
    if (state.nodes.empty()) {
        state = {};
        return;
    }
    Node node = std::move(state.nodes.front());
    state.nodes.pop_front();
    const Millis pause = node.mode == TryPortMode::GuessPorts ? GuessPorts(ctx, node) : SweepSockets(ctx, node);
    if (node.cycle < node.cycleLimit && Clock::now() - node.refreshed <= kNodeLifetime)
        state.nodes.push_back(std::move(node));
    state.task.RunAt(After(pause));
}

bool Holds(const Node& node, Address address)
{
    return address.ip == 0 || std::ranges::count(node.addresses, address) != 0;
}

void Renew(Node& node, const WanAddresses& addresses, unsigned cycles)
{
    for (const Address address : addresses) {
        if (!Holds(node, address)) {
            std::shift_right(node.addresses.begin(), node.addresses.end(), 1);
            node.addresses.front() = address;
        }
    }
    node.cycleLimit = node.cycle + cycles;
}

} // namespace

void AddTryPortNode(Context& ctx, const std::string& uid, const RandomId& id, const WanAddresses& addresses,
                    TryPortMode mode)
{
    if (addresses.front().ip == 0)
        return;
    auto& nodes = ctx.tryPorts.nodes;
    const unsigned cycles = mode == TryPortMode::GuessPorts ? kGuessCycles : kSweepCycles;
    const auto isOwn = [&](const Node& node) { return node.id == id || node.uid == uid; };
    const auto covers = [&](const Node& node) {
        return std::ranges::all_of(addresses, [&](Address address) { return Holds(node, address); });
    };

    const auto node = std::ranges::find_if(nodes, [&](const Node& n) { return isOwn(n) || covers(n); });
    if (node == nodes.end()) {
        nodes.push_back({.uid = uid,
                         .id = id,
                         .mode = mode,
                         .addresses = addresses,
                         .cycleLimit = cycles,
                         .refreshed = Clock::now()});
    } else {
        if (isOwn(*node))
            Renew(*node, addresses, cycles);
        node->cycleLimit += mode == TryPortMode::SweepSockets ? 1 : 0;
        node->refreshed = Clock::now();
    }

    if (!ctx.tryPorts.task) {
        ctx.tryPorts.task = CTask(ctx.network.manager, {.interval = kGuessPause}, [&ctx](bool) {
            TakeTurn(ctx);
            return true;
        });
    }
}

void ReleaseTryPortNode(Context& ctx, const RandomId& id)
{
    auto& nodes = ctx.tryPorts.nodes;
    if (std::erase_if(nodes, [&](const Node& node) { return node.id == id; }) != 0 && nodes.empty())
        ctx.tryPorts = {};
}

} // namespace Qiv::IdLink
