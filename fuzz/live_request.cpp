// What a player sends. However the bytes are cut into packets, the same requests must be found.
#include "base/Bytes.h"
#include "live/CRequestParser.h"

#include <syslog.h>

#include <cstdlib>

namespace {

std::vector<std::string> Paths(std::string_view text, size_t packetSize)
{
    Qiv::Live::CRequestParser parser;
    std::vector<std::string> paths;
    for (size_t at = 0; at < text.size(); at += packetSize) {
        parser.Append(text.substr(at, packetSize));
        while (const auto path = parser.NextPath())
            paths.push_back(*path);
    }
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setlogmask(LOG_UPTO(LOG_ERR));
    const std::string_view text = Qiv::AsText({data, size});
    if (size > 0 && Paths(text, data[0] % 16 + 1) != Paths(text, size))
        std::abort();
    return 0;
}
