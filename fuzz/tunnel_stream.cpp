// The input is a series of datagrams for a reliable stream that has data in flight and feeds the tunnel's parser.
// Before each come the time that passes and its length.
#include "base/CByteReader.h"
#include "p2p/stream/CStreamEndpoint.h"
#include "p2p/tunnel/TunnelMessage.h"

#include <array>

using namespace Qiv;
using namespace Qiv::P2p;

namespace {

struct SteppedTime final : CTimerQueue {
    Deadline Now() const override { return now; }

    Deadline now;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto ignore = [](auto&&...) {};
    SteppedTime time;
    CStreamEndpoint stream(time, {ignore, ignore, ignore, ignore});
    CTunnelParser parser([](const TunnelMessage& message) { ToBytes(message.payload); });
    for (size_t i = 0; i < kMaxUnacknowledged + 10; ++i)
        stream.Send(AsBytes("x"));

    for (CByteReader reader({data, size}); reader.Remaining() > 0;) {
        const uint8_t milliseconds = reader.U8();
        time.now += std::chrono::milliseconds(milliseconds);
        time.FireDue();
        stream.OnDatagram(reader.Take(reader.U8()));
        if (std::array<uint8_t, 100> buffer; milliseconds % 2 == 0)
            parser.Feed(ByteView(buffer).first(stream.Read(buffer)));
    }
    return 0;
}
