#include "base/Settings.h"

#include "base/Text.h"

#include <cstdlib>

namespace Qiv {
namespace {

std::string ReadText(const char* variable, std::string_view fallback = "")
{
    const std::string_view value = TextOf(std::getenv(variable));
    return std::string(value.empty() ? fallback : value);
}

std::vector<std::string> ReadList(const char* variable)
{
    std::vector<std::string> items;
    for (const std::string_view item : Split(TextOf(std::getenv(variable)), ',')) {
        if (!Trim(item).empty())
            items.emplace_back(Trim(item));
    }
    return items;
}

Settings ReadEnvironment()
{
    Settings settings;
    settings.dataDir = ReadText("QIV_DATA_DIR", "/DERodEradid");
    settings.corePath = ReadText("QIV_CORE_PATH", "/usr/local/bin/QivIPCCore");
    if (std::getenv("QIV_ALLOWED_ORIGINS"))
        settings.allowedOrigins = ReadList("QIV_ALLOWED_ORIGINS");
    settings.fallbackResolvers = ReadList("QIV_FALLBACK_RESOLVERS");
    settings.p2pDispatchChina = ReadText("QIV_P2P_DISPATCH_CHINA");
    settings.p2pDispatchForeign = ReadText("QIV_P2P_DISPATCH_FOREIGN");
    settings.p2pPassword = ReadText("QIV_P2P_PASSWORD");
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
    Instance() = ReadEnvironment();
}

} // namespace Qiv
