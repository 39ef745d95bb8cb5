// The input is a packet from a TURN server, and from an ICE peer.
#include "p2p/ice/CIceSession.h"
#include "p2p/turn/CTurnSession.h"

#include <algorithm>
#include <cstdlib>

using namespace Qiv;
using namespace Qiv::P2p;

namespace {

struct FrozenTime final : CTimerQueue {
    Deadline Now() const override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteView packet(data, size);
    const CAddress from = CAddress::Loopback(3478);
    const auto ignore = [](auto&&...) {};
    FrozenTime time;
    TurnPacketSize(packet);

    // With the id of the pending request, so that responses get past the first look.
    Bytes answer = ToBytes(packet);
    const auto copyId = [&answer](const CAddress&, ByteView request) {
        if (answer.size() >= kStunHeaderSize)
            std::ranges::copy(request.subspan(4, 16), answer.begin() + 4);
    };
    CTurnSession turn(time, from, {"user", "password"}, copyId, {ignore, ignore, ReadConnectRequest, ignore});
    turn.Allocate({});
    turn.OnPacket(from, Bytes(answer));

    CIceSession ice(time, {MakeCandidate(CandidateType::Host, from, from)}, from, 1, {ignore, ignore});
    ice.OnPacket(Route::Direct, from, packet);

    // What was read can be written and read again.
    const DecodedStun decoded = CStunMessage::Decode(packet);
    if (decoded.status == 0 && CStunMessage::Decode(decoded.message.Renewed().Encode()).status != 0)
        std::abort();
    return 0;
}
