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
    std::optional<std::string> host;
};

// Reads the GET requests that a player sends, one after the other. Before the first, the bytes that are glued to the
// front of its method and empty lines are passed over. Anything else, such as a request of another method, ends what
// is read: no request is ever taken from what another carried. Each byte is searched once, however the bytes are cut.
class CRequestParser {
public:
    // How many more bytes it can hold. At 0, a request has grown to 1 MiB without ending.
    size_t Room() const { return kCapacity - (m_text.size() - m_start); }
    void Append(std::string_view received);

    // Takes the oldest complete request.
    std::optional<Request> NextRequest();
    // Whether the player sent what is not a GET request. No request is taken after it, and the connection is to end.
    bool Ended() const { return m_ended; }

private:
    static constexpr size_t kCapacity = (size_t{1} << 20) - 1;

    bool FindMethod();
    void End();

    std::string m_text;
    size_t m_start = 0;    // What lies before this offset has been taken.
    size_t m_searched = 0; // Before the method: no space or line end lies between m_start and this offset. After it: no
                           // blank line begins there.
    bool m_inRequest = false;       // A GET request begins at m_start.
    bool m_taken = false;           // A request has been taken.
    bool m_passedEmptyLine = false; // since the last request: it is logged once
    bool m_ended = false;
};

} // namespace Qiv::Live
