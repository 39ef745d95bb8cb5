// IDLINK packets from a server, at a library that is a device and has a session in each stage. Nothing is sent.
#include "idlink/session/Dispatcher.h"
#include "idlink/session/Sessions.h"

using namespace Qiv;
using namespace Qiv::IdLink;

namespace {

// The one address in play: the configured master, the server listed in each session, and the peer
// whose keys are looked up.
constexpr Address kServer{0x7F000002, 10001};

// Reports success, so that the sessions carry on as if the packet had left.
struct CMuteSocket : ISocket {
    bool Send(Bytes, Address) override { return true; }
};

// Fills the first three slots of a fresh context. Sessions 1 and 2 stay in the middle of
// connecting on every route; the third is then marked connected over the UDP relay and waits for a
// key exchange challenge.
void AddSessions(Context& ctx, const Link& link)
{
    ctx.device.uid = "D";
    for (uint32_t id = 1; id <= 3; ++id) {
        const SessionPtr session = ReserveSession(ctx);
        session->uid = id == 1 ? "A" : "B";
        // Gives {1, 0, true}, {2, 1, false} and {3, 2, false}, so that no two sessions share an
        // id.
        session->randomId = {id, id - 1, id == 1};
        session->connect = {.phase = ConnectPhase::Udp,
                            .udp = UdpState::PreChecking,
                            .lan = LanState::Searching,
                            .p2p = P2pState::Punching,
                            .relay = RelayState::Requesting};
        session->servers.push_back({.listed = kServer, .viaUdp = true, .relay = RelayState::Requesting});
    }
    Session& connected = *ctx.sessions[2];
    MarkConnected(ctx, connected);
    SetSendPath(ctx, connected, Path::UdpRelay, link);
    connected.exchange.status = KeyExchange::Status::AwaitingChallenge;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once for all inputs. The masters are replaced by kServer, so that its packets come from
    // a master.
    static const Config config = [] {
        Config made = Config::FromSettings().value();
        made.masters = {kServer.ip};
        return made;
    }();
    std::recursive_mutex lock;
    CCondition changed;
    CSockTaskManager manager(lock, [] {});
    // Three of the five slots are taken by AddSessions, which leaves two free.
    Options options{.sessionCount = 5};
    Context ctx(lock, changed, manager, options, config);
    const Link link{std::make_shared<CMuteSocket>(), kServer};
    AddSessions(ctx, link);

    // The pieces are scrambled here, so that the fuzzer need not find out how.
    CPacketStream stream;
    const KeyFinder keys = [&] { return KeysOfPeersAt(ctx, kServer); };
    for (CByteReader input({data, size}); input.Remaining() > kHeaderSize;) {
        // A second reader looks ahead at the length, 16 bits little-endian after the first 4
        // bytes, while input stays at the header. A length of 10 takes the header and 10 bytes, or
        // whatever is left if that is less.
        CByteReader ahead = input;
        ahead.Skip(4);
        Bytes piece = ToBytes(input.Take(std::min(kHeaderSize + ahead.U16Le(), input.Remaining())));
        Scramble(piece, config.scrambler);
        // Each piece takes both ways in, first as part of a stream and then as a datagram, and the
        // sessions keep what earlier pieces did to them.
        stream.Append(piece);
        while (const auto packet = stream.Next(config.scrambler, keys))
            Dispatch(ctx, {*packet, link, true});
        if (const auto packet = DecodeDatagram(piece, config.scrambler, keys))
            Dispatch(ctx, {*packet, link, false});
    }
    return 0;
}
