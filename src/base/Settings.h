#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Qiv {

// Every setting, read from the environment once. The README describes each. Lists are comma-separated.
struct Settings {
    std::filesystem::path dataDir;  // QIV_DATA_DIR
    std::filesystem::path corePath; // QIV_CORE_PATH
    unsigned maxCores = 0;          // QIV_MAX_CORES

    // QIV_ALLOWED_ORIGINS. Unset allows every page; set but empty allows none.
    std::optional<std::vector<std::string>> allowedOrigins;

    // QIV_FALLBACK_RESOLVERS
    std::vector<std::string> fallbackResolvers;

    // QIV_P2P_DISPATCH_CHINA and QIV_P2P_DISPATCH_FOREIGN, as the P2P transport reads them, and QIV_P2P_PASSWORD.
    std::string p2pDispatchChina;
    std::string p2pDispatchForeign;
    std::string p2pPassword;

    std::vector<std::string> idLinkMasters;     // QIV_IDLINK_MASTERS
    std::vector<std::string> idLinkMasterNames; // QIV_IDLINK_MASTER_NAMES
    std::vector<std::string> idLinkTestHosts;   // QIV_IDLINK_TEST_HOSTS
    std::string idLinkDiagnosticHost;           // QIV_IDLINK_DIAGNOSTIC_HOST
    std::string idLinkKeyPhrase;                // QIV_IDLINK_KEY_PHRASE
    std::string idLinkScrambler;                // QIV_IDLINK_SCRAMBLER
    std::string idLinkAlphabet;                 // QIV_IDLINK_ALPHABET

    static const Settings& Get();

    // Reads the environment again. For tests, and only while no other thread uses the settings.
    static void Reload();
};

} // namespace Qiv
