// The families network, wifi and services.
#include "Rows.h"

namespace Qiv::Test {
namespace {

// clang-format off
constexpr IpInfo kAddresses{1, "a+", "b+", "c+", "d+", "e+"};
const std::string kAddressPairs = "isDHCP=1&ip=a+&gate=b+&mask=c+&dns1=d+&dns2=e+";

constexpr DDNSConfig kDdns{1, "a+", 2, "b+", "c+", "d+"};
const std::string kDdnsPairs = "isEnable=1&hostName=a+&ddnsServer=2&user=b+&password=c+";

constexpr FtpConfig kFtp{"a+", 1, 2, "b+", "c+"};
const std::string kFtpPairs = "ftpAddr=a+&ftpPort=1&mode=2&userName=b+&password=c+";

constexpr SMTPConfig kMail{1, "a+", 2, 3, 4, "b+", "c+", "d+", "e+"};
const std::string kMailPairs = "isEnable=1&server=a+&port=2&isNeedAuth=3&user=b+&password=c+&sender=d+&reciever=e+&tls=4";

constexpr TarvelRtmpConfig kRtmp{1, 2, 3, 4, "a+", "b+", "c+", "d+", "e+", "f+"};
const std::string kRtmpPairs = "isEnable=1&iProperty=2&isEnableAudio=3&isMainStream=4&szStreamId=a+&szPublishToken=b+"
                               "&szGuid=c+&szDevId=d+&szAccessToken=e+";

constexpr CloudConfig kCloud{1, "a+", 2, "b+", "c+", "d+", 3, 4};

} // namespace

Rows NetworkRows()
{
    return {
    ROW(GetPortInfo, "cmd=getPortInfo", "webPort=1&httpsPort=2&mediaPort=3&onvifPort=4&rtspPort=5",
        T, OUT(PortInfo{1, 2, 3, 4, 5})),
    ROW(SetPortInfo, "cmd=setPortInfo&webPort=1&mediaPort=3&httpsPort=2&onvifPort=4&rtspPort=5", "",
        T, IN(PortInfo{1, 2, 3, 4, 5})),
    ROW(GetIpInfo, "cmd=getIPInfo", kAddressPairs, T, OUT(kAddresses)),
    ROW(SetIpInfo, "cmd=setIpInfo&" + kAddressPairs, "", T, &kAddresses),
    ROW(ChangeNetMode, "cmd=changeNetMode&netModeChange=7", "", T, IN(ChangeNetMode{7})),
    ROW(GetPPPoEConfig, "cmd=getPPPoEConfig", "isEnable=1&userName=a+&password=b+", T, OUT(PPPoEConfig{1, "a+", "b+"})),
    ROW(SetPPPoEConfig, "cmd=setPPPoEConfig&isEnable=1&userName=a+&password=b+", "", T, IN(PPPoEConfig{1, "a+", "b+"})),
    ROW(GetUPnPConfig, "cmd=getUPnPConfig", "isEnable=7", T, OUT(UPnPConfig{7})),
    ROW(SetUPnPConfig, "cmd=setUPnPConfig&isEnable=7", "", T, IN(UPnPConfig{7})),
    ROW(GetDDNSConfig, "cmd=getDDNSConfig", kDdnsPairs + "&factoryDDNS=d+", T, OUT(kDdns)),
    ROW(SetDDNSConfig, "cmd=setDDNSConfig&" + kDdnsPairs, "", T, &kDdns),
    ROW(GetP2PEnable, "cmd=getP2PEnable", "enable=7", T, OUT(P2PEnable{7})),
    ROW(SetP2PEnable, "cmd=setP2PEnable&enable=7", "", T, IN(P2PEnable{7})),
    ROW(GetP2PPort, "cmd=getP2PPort", "port=7", T, OUT(P2PPort{7})),
    ROW(SetP2PPort, "cmd=setP2PPort&port=7", "", T, IN(P2PPort{7})),
    ROW(GetP2PInfo, "cmd=getP2PInfo", "uid=a+", T, OUT(P2PInfo{"a+"})),

    ROW(RefreshWifiList, "cmd=refreshWifiList", "", T),
    ROW(GetWifiList, "cmd=getWifiList&startNo=-7",
        "totalCnt=20&curCnt=3&ap0=Home+Net%2C5G&ap1=b&ap2=c&ap3=d&ap4=e&ap5=f&ap6=g&ap7=h&ap9=j",
        T, -7, OUT(WifiList{20, 3, {"Home Net,5G", "b", "c", "d", "e", "f", "g", "h", "-1", "j"}})),
    ROW(GetWifiConfig, "cmd=getWifiConfig",
        "isEnable=1&isUseWifi=2&isConnected=3&connectedAP=a+&ssid=b+&encryptType=4&psk=c+&authMode=5&keyFormat=6"
        "&defaultKey=7&key1=d+&key2=e+&key3=f+&key4=g+&key1Len=8&key2Len=9&key3Len=10&key4Len=11",
        T, OUT(WifiConfig{1, 2, 3, "a+", "b ", 4, "c ", 5, 6, 7, "d+", "e+", "f+", "g+", 8, 9, 10, 11})),
    ROW(SetWifiSetting,
        "cmd%3DsetWifiSettingNew%26isEnable%3D1%26isUseWifi%3D2%26ssid%3Da%252B%2B%26netType%3D3%26encryptType%3D4"
        "%26psk%3Db%252B%26authMode%3D5%26keyFormat%3D6%26defaultKey%3D7%26key1%3Dc%2B%26key2%3Dd%2B%26key3%3De%2B"
        "%26key4%3Df%2B%26key1Len%3D8%26key2Len%3D9%26key3Len%3D10%26key4Len%3D11", "",
        T, IN(WifiSetting{1, 2, "a+ ", 3, 4, "b+", 5, 6, 7, "c+", "d+", "e+", "f+", 8, 9, 10, 11})),
    ROW(GetWifiMode, "cmd=getWifiMode", "wifiMode=7", T, OUT(WifiMode{7})),
    ROW(GetSoftApConfig, "cmd=getSoftApConfig", "ssid=a+&authMode=1&encryptType=2&psk=b+",
        T, OUT(SoftApConfig{"a+", 1, 2, "b+"})),
    ROW(SetSoftApConfig, "cmd=setSoftApConfig&ssid=a+&authMode=1&encryptType=2&psk=b+", "",
        T, IN(SoftApConfig{"a+", 1, 2, "b+"})),

    ROW(GetFtpConfig, "cmd=getFtpConfig", kFtpPairs, T, OUT(kFtp)),
    ROW(SetFtpConfig, "cmd=setFtpConfig&" + kFtpPairs, "", T, &kFtp),
    ROW(TestFtpServer, "cmd=testFtpServer&ftpAddr=a+&ftpPort=1&mode=2&fptUserName=b+&ftpPassword=c+", "testResult=-1",
        T, &kFtp, OUT(TestFtpServer{-1})),
    ROW(GetSMTPConfig, "cmd=getSMTPConfig", kMailPairs, T, OUT(kMail)),
    ROW(SetSMTPConfig, "cmd=setSMTPConfig&" + kMailPairs, "", T, &kMail),
    ROW(SmtpTest, "cmd=smtpTest&smtpServer=a+&port=2&tls=4&isNeedAuth=3&user=b+&password=c+&sender=d+", "testResult=7",
        T, &kMail, OUT(SmtpTest{7})),
    ROW(GetTarvelRtmp, "cmd=getTarvelRtmp", kRtmpPairs + "&szRefreshToken=f+", T, OUT(kRtmp)),
    ROW(SetTarvelRtmp, "cmd=setTarvelRtmp&" + kRtmpPairs + "&szPortal=f+", "", T, &kRtmp),
    ROW(GetCloudConfig, "cmd=getCloudConfig",
        "isEnable=1&statusMsg=a+&cloudServer=2&authAddr=b+&code=c+&accessToken=d+&quota=3&used=4", T, OUT(kCloud)),
    ROW(SetCloudConfig, "cmd=setCloudConfig&isEnable=1&cloudServer=2&code=c+", "", T, &kCloud),
    ROW(SelectCloudServer, "cmd=selectCloudServer&isEnable=1&cloudServer=2", "", T, IN(CloudServerInfo{1, 2})),
    ROW(GetCloudToken, "cmd=getCloudToken&isEnable=1&cloudServer=2&code=c+", "accessToken=x", T, &kCloud),
    ROW(GetCloudQuota, "cmd=getCloudQuota&isEnable=1&cloudServer=2&code=c+", "quota=9", T, &kCloud),
    ROW(TestCloudServer, "cmd=testCloudServer&isEnable=1&cloudServer=2&code=c+", "", T, &kCloud),
    ROW(GetPushConfig, "cmd=getPushConfig", "isEnable=1&pushServer=2&statusMsg=3", T, OUT(PushConfig{1, 2, 3})),
    ROW(SetPushConfig, "cmd=setPushConfig&isEnable=1&pushServer=2", "", T, IN(PushConfig{1, 2, 3})),
    ROW(TestPushServer, "cmd=testPushServer&isEnable=1&pushServer=2", "", T, IN(PushConfig{1, 2, 3})),
    ROW(PushOperate, "cmd=pushOperate&cmd_type=1&device_type=2&channel_id=3&user_id=4", "",
        T, IN(PushOperateInfo{1, 2, 3, 4})),
    };
}
// clang-format on

} // namespace Qiv::Test
