// A camera's video frame, as the live server packs it and as the file writers take it apart.
#include "live/CFlvVideo.h"

#include <syslog.h>

using namespace Qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setlogmask(LOG_UPTO(LOG_ERR));
    Live::CFlvVideo track([](ByteView) {});
    for (CByteReader input({data, size}); input.Remaining() > 0;) {
        const uint8_t flags = input.U8();
        const size_t length = input.U8();
        const ByteView frame = input.Take(std::min(length, input.Remaining()));
        track.Put({{.isKey = static_cast<int16_t>(flags & 1), .width = flags & 6U, .pts = flags}, frame});
        Media::FindH264ParameterSets(frame);
        Media::FindH265ParameterSets(frame);
    }
    return 0;
}
