/*
 * Reads text as an ICE description and writes out again what was accepted.
 */
#include "p2p/ice/IceDescription.h"

using namespace Qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const auto description = P2p::ReadIceDescription(AsText({data, size})))
        P2p::WriteIceDescription(*description, 400);
    return 0;
}
