#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace QivSdk {

struct HttpUrl {
    bool tls = false;
    std::string host;
    uint16_t port = 0;
    std::string path; // With its query; safe to put in a request line.
};

// Splits "[http[s]://]host[:port][/path]". A blank becomes "%20". Nothing for a URL with a control character, an
// overlong host or path, or a port that is not 1 to 65535.
std::optional<HttpUrl> ParseURL(const char* url);

} // namespace QivSdk
