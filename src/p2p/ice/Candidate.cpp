#include "p2p/ice/Candidate.h"

#include "base/CByteReader.h"
#include "base/Text.h"

namespace Qiv::P2p {
namespace {

// Both are indexed by CandidateType.
constexpr uint32_t kTypePreferences[] = {126, 100, 110, 0};
constexpr std::string_view kFoundationLetters = "HSPR";

constexpr uint32_t kBestLocalPreference = 65535;
constexpr uint32_t kComponentPreference = 255; // of component 1

} // namespace

uint32_t CandidatePriority(CandidateType type, size_t rank)
{
    const uint32_t localPreference = kBestLocalPreference - static_cast<uint32_t>(rank);
    return kTypePreferences[static_cast<size_t>(type)] << 24 | localPreference << 8 | kComponentPreference;
}

Candidate MakeCandidate(CandidateType type, const CAddress& address, const CAddress& base, size_t rank)
{
    // An IPv4 address itself, or a hash of the four words of an IPv6 address.
    uint32_t number = 0;
    for (CByteReader reader(base.Host()); reader.Remaining() > 0;)
        number = number * 31 + reader.U32Be();
    return {type, address, CandidatePriority(type, rank),
            Format("%c%x", kFoundationLetters[static_cast<size_t>(type)], number)};
}

CAddress PublicAddress(const std::vector<Candidate>& candidates)
{
    const auto reflexive = std::ranges::find(candidates, CandidateType::ServerReflexive, &Candidate::type);
    if (reflexive != candidates.end())
        return reflexive->address;
    return candidates.empty() ? CAddress() : candidates.front().address;
}

} // namespace Qiv::P2p
