/*
 * Turns environment variables into one Settings object for the whole process. The first call of
 * Settings::Get builds it inside Instance, where the language makes concurrent first calls wait
 * for one another; later calls return the same object without looking at the environment. Reload
 * overwrites that object in place.
 */
#include "base/Settings.h"

#include "base/Text.h"

#include <charconv>
#include <cstdlib>

namespace Qiv {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string ReadText(const char* variable, std::string_view fallback = "")
{
    const std::string_view value = TextOf(std::getenv(variable));
    return std::string(value.empty() ? fallback : value);
}

std::vector<std::string> ReadList(const char* variable)
{
    std::vector<std::string> items;
    for (const std::string_view item : Split(TextOf(std::getenv(variable)), ',')) {
        // Blank items are dropped, so "a, ,b" gives "a" and "b", and an unset variable gives an
        // empty list.
        if (!Trim(item).empty())
            items.emplace_back(Trim(item));
    }
    return items;
}

// A whole number above 0, or the fallback.
unsigned ReadCount(const char* variable, unsigned fallback)
{
    const std::string_view text = TextOf(std::getenv(variable));
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The end check refuses trailing characters. "12x", "0", "-1", " 5" and a number too large for
    // unsigned all give the fallback.
    return error == std::errc() && end == text.data() + text.size() && count > 0 ? count : fallback;
}

void ReadIdLink(Settings& settings)
{
    settings.idLinkMasters = ReadList("QIV_IDLINK_MASTERS");
    settings.idLinkMasterNames = ReadList("QIV_IDLINK_MASTER_NAMES");
    settings.idLinkTestHosts = ReadList("QIV_IDLINK_TEST_HOSTS");
    settings.idLinkDiagnosticHost = ReadText("QIV_IDLINK_DIAGNOSTIC_HOST");
    // This text and the two below have defaults, so an empty variable cannot blank them. The lists
    // and the diagnostic host above simply stay empty.
    settings.idLinkKeyPhrase = ReadText("QIV_IDLINK_KEY_PHRASE", "Quiet herons watch the far bank.");
    settings.idLinkScrambler =
        ReadText("QIV_IDLINK_SCRAMBLER", "6,17,26,12, 7,14,1,8,13,4,11,2,3,10,5,12,9,0,15,6, 21,10,29,18, "
                                         "1,0, 3,2,1,0, 5,6,7,4,3,0,1,2, 59,166,29,210,113,76,233,135,48,94");
    settings.idLinkAlphabet =
        ReadText("QIV_IDLINK_ALPHABET", "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
}

Settings ReadEnvironment()
{
    Settings settings;
    settings.dataDir = ReadText("QIV_DATA_DIR", "/DERodEradid");
    settings.corePath = ReadText("QIV_CORE_PATH", "/usr/local/bin/QivIPCCore");
    settings.maxCores = ReadCount("QIV_MAX_CORES", 64);
    // ReadList returns an empty list for an unset variable as well, so only this test keeps
    // "unset" apart from "set but empty".
    if (std::getenv("QIV_ALLOWED_ORIGINS"))
        settings.allowedOrigins = ReadList("QIV_ALLOWED_ORIGINS");
    settings.fallbackResolvers = ReadList("QIV_FALLBACK_RESOLVERS");
    settings.p2pDispatchChina = ReadText("QIV_P2P_DISPATCH_CHINA");
    settings.p2pDispatchForeign = ReadText("QIV_P2P_DISPATCH_FOREIGN");
    settings.p2pPassword = ReadText("QIV_P2P_PASSWORD");
    ReadIdLink(settings);
    return settings;
}

// Never destroyed: threads may still read it while the process exits.
Settings& Instance()
{
    static auto* const settings = new Settings(ReadEnvironment());
    return *settings;
}

} // namespace

const Settings& Settings::Get()
{
    return Instance();
}

void Settings::Reload()
{
    // References to the Settings object stay valid and show the new values, but pointers and views
    // into its old strings or lists may dangle.
    Instance() = ReadEnvironment();
}

} // namespace Qiv
