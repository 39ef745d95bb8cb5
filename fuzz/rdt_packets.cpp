// RDT packets at a channel that has data under way.
#include "base/CByteReader.h"
#include "idlink/rdt/CRdtChannel.h"

using namespace Qiv;
using namespace Qiv::IdLink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t channelCount = 1;
    CRdtChannel channel(
        {.isOldPeer = true}, [](ByteView) { return 1; }, channelCount);
    Bytes buffer(3000);
    Time now{1h};
    // Each round is an action byte, a length byte and a datagram of up to that length. The low
    // four bits pick calls and the high four the time that passes: 0x35 writes, reads and moves on
    // by 60 ms.
    for (CByteReader input({data, size}); input.Remaining() > 0;) {
        const uint8_t action = input.U8();
        const size_t length = input.U8();
        channel.OnDatagram(input.Take(std::min(length, input.Remaining())), now);
        if (action & 1)
            channel.Write(buffer, now);
        // A length is at most 255, so it fits the buffer of 3000.
        if (action & 2)
            channel.WriteUrgent(ByteView(buffer).first(length), now);
        if (action & 4)
            channel.Read(std::span(buffer).first(length));
        if (action & 8)
            channel.OnIdle();
        if (action == 0xFF)
            channel.Finish(now);
        channel.Tick(now += 20ms * (action >> 4));
    }
    return 0;
}
