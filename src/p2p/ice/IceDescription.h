#pragma once

#include "p2p/ice/Candidate.h"

namespace Qiv::P2p {

// What one side tells the other before the checks. docs/p2p.md shows the text.
struct IceDescription {
    std::string ufrag;
    std::string password;
    std::vector<Candidate> candidates;

    bool operator==(const IceDescription&) const = default;
};

// Leaves out the host candidates of lowest priority until there are at most eight candidates and the text has at most
// `maxSize` characters. Nothing when that is not enough.
std::optional<std::string> WriteIceDescription(IceDescription description, size_t maxSize);

// Nothing for an invalid text. Only the candidates of component 1 are kept.
std::optional<IceDescription> ReadIceDescription(std::string_view text);

} // namespace Qiv::P2p
