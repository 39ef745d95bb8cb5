/*
 * Gives the same bytes to two readers, to one of them as text.
 */
#include "p2p/DispatchWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Qiv::P2p::ReadDispatchReply({data, size});
    Qiv::P2p::ReadServerList(Qiv::AsText({data, size}));
    return 0;
}
