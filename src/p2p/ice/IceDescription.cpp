#include "p2p/ice/IceDescription.h"

#include "base/Text.h"
#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

constexpr size_t kMaxCandidates = 8;
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxCredential = 79;
constexpr size_t kMaxWord = 31;
constexpr size_t kMaxTransportWord = 11;

// Indexed by CandidateType.
constexpr const char* kTypeNames[] = {"host", "srflx", "prflx", "relay"};

using Words = std::vector<std::string_view>;

Words SplitWords(std::string_view text)
{
    Words words;
    for (text = Trim(text); !text.empty(); text = Trim(text.substr(words.back().size())))
        words.push_back(text.substr(0, text.find_first_of(" \t\r")));
    return words;
}

std::string WriteText(const IceDescription& description)
{
    const auto& candidates = description.candidates;
    const auto relayed = std::ranges::find_if(candidates, &Candidate::IsRelayed);
    const CAddress preferred = relayed != candidates.end() ? relayed->address : PublicAddress(candidates);

    std::string text =
        Format("v=0\no=- 3414953978 3414953978 IN IP4 localhost\ns=ice\nt=0 0\n"
               "a=ice-ufrag:%s\na=ice-pwd:%s\nm=audio %d RTP/AVP 0\nc=IN IP4 %s\n",
               description.ufrag.c_str(), description.password.c_str(), preferred.Port(), preferred.HostText().c_str());
    for (const Candidate& candidate : candidates) {
        text += Format("a=candidate:%s 1 UDP %u %s %u typ %s\n", candidate.foundation.c_str(), candidate.priority,
                       candidate.address.HostText().c_str(), candidate.address.Port(),
                       kTypeNames[static_cast<size_t>(candidate.type)]);
    }
    return text;
}

bool DropWorstHost(std::vector<Candidate>& candidates)
{
    const auto worst = std::ranges::min_element(candidates, {}, [](const Candidate& candidate) {
        return std::pair(candidate.type != CandidateType::Host, candidate.priority);
    });
    if (candidates.size() < 2 || worst->type != CandidateType::Host)
        return false;
    candidates.erase(worst);
    return true;
}

// Each Read function returns false for a line that makes the whole text invalid.
class CDescriptionReader {
public:
    bool ReadLine(std::string_view line)
    {
        if (m_mediaLines > 1)
            return true;
        if (line.size() > kMaxLine)
            return false;
        const std::string_view rest = line.substr(std::min<size_t>(2, line.size()));
        switch (line.front()) {
        case 'm':
            if (++m_mediaLines > 1) {
                P2P_LOG("ice_strans", "Media line ignored");
                return true;
            }
            return ReadMedia(SplitWords(rest));
        case 'c':
            return ReadConnection(SplitWords(rest));
        case 'a':
            return ReadAttribute(rest);
        default:
            return true;
        }
    }

    std::optional<IceDescription> Finish()
    {
        if (m_description.candidates.empty() || m_description.ufrag.empty() || m_description.password.empty() ||
            m_defaultPort == 0 || !m_bDefaultHost)
            return std::nullopt;
        return std::move(m_description);
    }

private:
    // audio PORT RTP/AVP 0
    bool ReadMedia(const Words& words)
    {
        if (words.size() < 2 || words[0].size() > kMaxWord)
            return false;
        m_defaultPort = ParseNumber<uint16_t>(words[1]).value_or(0);
        return true;
    }

    // IN IP4 ADDRESS
    bool ReadConnection(const Words& words)
    {
        if (words.size() < 3 || words[0].size() > kMaxWord || words[1].size() > kMaxWord)
            return false;
        m_bDefaultHost = CAddress::Parse(words[2], 0).has_value();
        return true;
    }

    bool ReadAttribute(std::string_view attribute)
    {
        const std::string_view name = attribute.substr(0, attribute.find_first_of(": \t"));
        const std::string_view value = attribute.substr(std::min(name.size() + 1, attribute.size()));
        if (name == "ice-ufrag" || name == "ice-pwd") {
            (name == "ice-ufrag" ? m_description.ufrag : m_description.password) = value;
            return value.size() <= kMaxCredential;
        }
        if (name == "candidate")
            return ReadCandidate(SplitWords(value));
        return name != "rtcp" || IsRtcp(SplitWords(value));
    }

    // PORT IN IP4 ADDRESS
    static bool IsRtcp(const Words& words)
    {
        return words.size() >= 4 && ParseNumber<uint16_t>(words[0]) && words[1] == "IN" &&
               words[2].size() <= kMaxWord && CAddress::Parse(words[3], 0);
    }

    // FOUNDATION COMPONENT UDP PRIORITY ADDRESS PORT typ TYPE
    bool ReadCandidate(const Words& words)
    {
        if (words.size() < 8 || words[6] != "typ" || words[0].size() > kMaxWord ||
            words[2].size() > kMaxTransportWord || words[7].size() > kMaxWord)
            return false;
        const auto component = ParseNumber<uint8_t>(words[1]);
        const auto priority = ParseNumber<uint32_t>(words[3]);
        const auto port = ParseNumber<uint16_t>(words[5]);
        if (component.value_or(0) == 0 || !priority || port.value_or(0) == 0)
            return false;

        const auto* name = std::ranges::find(kTypeNames, words[7]);
        const auto type = static_cast<CandidateType>(name - kTypeNames);
        if (name == std::end(kTypeNames) || type == CandidateType::PeerReflexive)
            return true;
        const auto address = CAddress::Parse(words[4], *port);
        if (!address || ++m_candidateLines > kMaxCandidates)
            return false;
        if (*component == 1)
            m_description.candidates.push_back({type, *address, *priority, std::string(words[0])});
        return true;
    }

    IceDescription m_description;
    int m_mediaLines = 0;
    size_t m_candidateLines = 0;
    uint16_t m_defaultPort = 0;
    bool m_bDefaultHost = false;
};

} // namespace

std::optional<std::string> WriteIceDescription(IceDescription description, size_t maxSize)
{
    do {
        std::string text = WriteText(description);
        if (description.candidates.size() <= kMaxCandidates && text.size() <= maxSize)
            return text;
    } while (DropWorstHost(description.candidates));
    return std::nullopt;
}

std::optional<IceDescription> ReadIceDescription(std::string_view text)
{
    CDescriptionReader reader;
    for (const std::string_view line : Split(text, '\n')) {
        if (Trim(line).empty())
            break;
        if (!reader.ReadLine(Trim(line)))
            return std::nullopt;
    }
    return reader.Finish();
}

} // namespace Qiv::P2p
