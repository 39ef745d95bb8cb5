#pragma once

#include "p2p/io/CAddress.h"

namespace Qiv::P2p {

// The values are those of the C interface.
enum class CandidateType : int { Host = 0, ServerReflexive = 1, PeerReflexive = 2, Relayed = 3 };

// An address at which one side may be reachable (RFC 5245).
struct Candidate {
    CandidateType type{};
    CAddress address;
    uint32_t priority = 0;
    std::string foundation;

    bool IsRelayed() const { return type == CandidateType::Relayed; }
    bool operator==(const Candidate&) const = default;
};

struct CandidatePair {
    Candidate local;
    Candidate remote;

    bool IsRelayed() const { return local.IsRelayed() || remote.IsRelayed(); }
};

// `rank` orders the candidates of one type; 0 is the best.
uint32_t CandidatePriority(CandidateType type, size_t rank = 0);
Candidate MakeCandidate(CandidateType type, const CAddress& address, const CAddress& base, size_t rank = 0);

// The first server-reflexive address, or else the first address.
CAddress PublicAddress(const std::vector<Candidate>& candidates);

} // namespace Qiv::P2p
