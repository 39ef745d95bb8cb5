// The Wi-Fi network that a camera joins, and the access point that it can offer.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kNetworks = Fields(
    Int("totalCnt", &WifiList::totalCnt),
    Int("curCnt", &WifiList::curCnt),
    UrlText("ap{0}", &WifiList::ap));

constexpr auto kConfig = Fields(
    Int("isEnable", &WifiConfig::isEnable),
    Int("isUseWifi", &WifiConfig::isUseWifi),
    Int("isConnected", &WifiConfig::isConnected),
    Text("connectedAP", &WifiConfig::connectedAP),
    UrlText("ssid", &WifiConfig::ssid),
    Int("encryptType", &WifiConfig::encryptType),
    UrlText("psk", &WifiConfig::psk),
    Int("authMode", &WifiConfig::authMode),
    Int("keyFormat", &WifiConfig::keyFormat),
    Int("defaultKey", &WifiConfig::defaultKey),
    Text("key1", &WifiConfig::key1),
    Text("key2", &WifiConfig::key2),
    Text("key3", &WifiConfig::key3),
    Text("key4", &WifiConfig::key4),
    Int("key1Len", &WifiConfig::key1Len),
    Int("key2Len", &WifiConfig::key2Len),
    Int("key3Len", &WifiConfig::key3Len),
    Int("key4Len", &WifiConfig::key4Len));

constexpr auto kSetting = Fields(
    Int("isEnable", &WifiSetting::isEnable),
    Int("isUseWifi", &WifiSetting::isUseWifi),
    UrlText("ssid", &WifiSetting::ssid),
    Int("netType", &WifiSetting::netType),
    Int("encryptType", &WifiSetting::encryptType),
    UrlText("psk", &WifiSetting::psk),
    Int("authMode", &WifiSetting::authMode),
    Int("keyFormat", &WifiSetting::keyFormat),
    Int("defaultKey", &WifiSetting::defaultKey),
    Text("key1", &WifiSetting::key1),
    Text("key2", &WifiSetting::key2),
    Text("key3", &WifiSetting::key3),
    Text("key4", &WifiSetting::key4),
    Int("key1Len", &WifiSetting::key1Len),
    Int("key2Len", &WifiSetting::key2Len),
    Int("key3Len", &WifiSetting::key3Len),
    Int("key4Len", &WifiSetting::key4Len));

constexpr auto kMode = Int("wifiMode", &WifiMode::wifiMode);

constexpr auto kAccessPoint = Fields(
    Text("ssid", &SoftApConfig::ssid),
    Int("authMode", &SoftApConfig::authMode),
    Int("encryptType", &SoftApConfig::encryptType),
    Text("psk", &SoftApConfig::psk));
// clang-format on

} // namespace

int CTypedCommands::RefreshWifiList(int timeout)
{
    return Cgi("refreshWifiList", kLogRefusalAsIRet).Run(timeout);
}

int CTypedCommands::GetWifiList(int timeout, int startNo, WifiList* list)
{
    return Cgi("getWifiList", kLogRefusal).Send("startNo", startNo).Read(kNetworks, list).Run(timeout);
}

int CTypedCommands::GetWifiConfig(int timeout, WifiConfig* config)
{
    return Cgi("getWifiConfig", kLogRefusal).Read(kConfig, config).Run(timeout);
}

int CTypedCommands::SetWifiSetting(int timeout, const WifiSetting* setting)
{
    return Cgi("setWifiSetting", kLogRefusal).Send(kSetting, setting).Run(timeout);
}

int CTypedCommands::SetWifiSettingNew(int timeout, const WifiSetting* setting)
{
    return Cgi("setWifiSettingNew", kLogRefusal).Send(kSetting, setting).EncodeWhole().Run(timeout);
}

// ---- The camera's own access point

int CTypedCommands::GetWifiMode(int timeout, WifiMode* mode)
{
    return Cgi("getWifiMode", kLogRefusal).Read(kMode, mode).Run(timeout);
}

int CTypedCommands::GetSoftApConfig(int timeout, SoftApConfig* config)
{
    return Cgi("getSoftApConfig", kLogRefusal).Read(kAccessPoint, config).Run(timeout);
}

int CTypedCommands::SetSoftApConfig(int timeout, const SoftApConfig* config)
{
    return Cgi("setSoftApConfig", kLogRefusal).Send(kAccessPoint, config).Run(timeout);
}

} // namespace QivSdk
