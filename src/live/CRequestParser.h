#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Qiv::Live {

// What the server reads of a player's request.
struct Request {
    std::string path; // cut to 127 characters
    // The headers by which a browser says where a request comes from.
    std::optional<std::string> origin;
    std::optional<std::string> fetchSite;
};

// Finds the GET requests in what a player sends. Everything else is passed over. Each byte is searched once, however
// the bytes are cut.
class CRequestParser {
public:
    // How many more bytes it can hold. At 0, a request has grown to 1 MiB without ending.
    size_t Room() const { return kCapacity - (m_text.size() - m_start); }
    void Append(std::string_view received);

    // Takes the oldest complete request.
    std::optional<Request> NextRequest();

private:
    static constexpr size_t kCapacity = (size_t{1} << 20) - 1;

    bool SkipToRequest();

    std::string m_text;
    size_t m_start = 0;    // What lies before this offset has been taken.
    size_t m_searched = 0; // No blank line begins between m_start and this offset.
};

} // namespace Qiv::Live
