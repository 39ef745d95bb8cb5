// What a player sends. However the bytes are cut into packets, the same requests must be found.
#include "base/Bytes.h"
#include "live/CRequestParser.h"

#include <syslog.h>

#include <cstdlib>

namespace {

// Each request as its path, origin, Sec-Fetch-Site and Host, and whether the parser ended.
std::vector<std::string> Requests(std::string_view text, size_t packetSize)
{
    Qiv::Live::CRequestParser parser;
    std::vector<std::string> requests;
    for (size_t at = 0; at < text.size(); at += packetSize) {
        parser.Append(text.substr(at, packetSize));
        while (const auto request = parser.NextRequest())
            requests.push_back(request->path + '\n' + request->origin.value_or("-") + '\n' +
                               request->fetchSite.value_or("-") + '\n' + request->host.value_or("-"));
    }
    requests.emplace_back(parser.Ended() ? "ended" : "open");
    return requests;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setlogmask(LOG_UPTO(LOG_ERR));
    const std::string_view text = Qiv::AsText({data, size});
    if (size > 0 && Requests(text, data[0] % 16 + 1) != Requests(text, size))
        std::abort();
    return 0;
}
