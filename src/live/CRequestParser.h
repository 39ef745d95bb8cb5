#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Qiv::Live {

// Finds the GET requests in what a player sends. Everything else is passed over.
class CRequestParser {
public:
    // How many more bytes it can hold. At 0, a request has grown to 1 MiB without ending.
    size_t Room() const { return kCapacity - m_text.size(); }
    void Append(std::string_view received) { m_text.append(received.substr(0, Room())); }

    // Takes the oldest complete request and returns its path, cut to 127 characters.
    std::optional<std::string> NextPath();

private:
    static constexpr size_t kCapacity = (size_t{1} << 20) - 1;

    bool SkipToRequest();

    std::string m_text;
    size_t m_searched = 0; // No blank line begins before this offset.
};

} // namespace Qiv::Live
