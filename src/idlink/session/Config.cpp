#include "idlink/session/Config.h"

#include "base/Settings.h"
#include "idlink/session/Address.h"

#include <unistd.h>

namespace Qiv::IdLink {
namespace {

constexpr size_t kMaxMasters = 8;
constexpr size_t kMaxMasterNames = 5;
constexpr size_t kMaxTestHosts = 4;

bool ParseIps(const std::vector<std::string>& texts, size_t most, std::vector<uint32_t>& ips)
{
    for (const std::string& text : texts) {
        if (const auto ip = ParseIp(text))
            ips.push_back(*ip);
    }
    return ips.size() == texts.size() && ips.size() <= most;
}

} // namespace

std::optional<Config> Config::FromSettings()
{
    const Settings& settings = Settings::Get();
    const auto scrambler = CScrambler::Create(settings.idLinkKeyPhrase, settings.idLinkScrambler);
    const auto diagnosticHost = settings.idLinkDiagnosticHost.empty() ? 0 : ParseIp(settings.idLinkDiagnosticHost);
    if (!scrambler || !diagnosticHost || settings.idLinkMasterNames.size() > kMaxMasterNames)
        return std::nullopt;

    Config config{*scrambler};
    config.alphabet = settings.idLinkAlphabet;
    config.fallbackMasterNames = settings.idLinkMasterNames;
    config.diagnosticHost = *diagnosticHost;
    config.ignoresSilence = HasNoTimeoutFile();
    if (!ParseIps(settings.idLinkMasters, kMaxMasters, config.masters) ||
        !ParseIps(settings.idLinkTestHosts, kMaxTestHosts, config.testHosts))
        return std::nullopt;
    return config;
}

bool Config::IsLanOnly() const
{
    const auto isSelf = [this](size_t i) {
        return i < masterNames.size() && (masterNames[i] == "127.0.0.1" || masterNames[i] == "0.0.0.0");
    };
    return isSelf(0) || isSelf(1);
}

bool HasNoTimeoutFile()
{
    return ::access("notimeout", R_OK) == 0;
}

} // namespace Qiv::IdLink
