// The families device, system, accounts and audio.
#include "Rows.h"

namespace Qiv::Test {
namespace {

// clang-format off
constexpr DevSystemTime kTime{1, "ntp+", 2, 3, -4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::string kTimePairs = "timeSource=1&ntpServer=ntp+&dateFormat=2&timeFormat=3&timeZone=-4&isDst=5&dst=6"
                               "&year=7&mon=8&day=9&hour=10&minute=11&sec=12";
const std::string kMusicPairs = "music0=a+&music1=b+&music2=c+&music3=d+&music4=e+&music5=f+&music6=g+&music7=h+"
                                "&music8=i+&music9=j+";

} // namespace

Rows DeviceRows(bool inFrames)
{
    return {
    ROW(GetDevName, "cmd=getDevName", "devName=My%20Cam+1", T, OUT_TEXT("My Cam 1", 64)),
    ROW(SetDevName, "cmd=setDevName&devName=Front%20Door+", "", T, "Front%20Door+"),
    ROW(GetDevInfo, "cmd=getDevInfo",
        "productName=a+&serialNo=b+&devName=c+&mac=d+&year=1&mon=2&day=3&hour=4&min=5&sec=6&timeZone=7"
        "&firmwareVer=e+&hardwareVer=f+",
        T, OUT(DevInfo{"a ", "b+", "c ", "d+", 1, 2, 3, 4, 5, 6, 7, "e+", "f+"})),
    ROW(GetDevState, "cmd=getDevState",
        "IOAlarm=1&motionDetectAlarm=2&soundAlarm=3&record=4&sdState=5&sdFreeSpace=a+&sdTotalSpace=b+&ntpState=6"
        "&ddnsState=7&url=c%2F+&upnpState=8&isWifiConnected=9&wifiConnectedAP=d+&infraLedState=10",
        T, OUT(DevState{1, 2, 3, 4, 5, "a+", "b+", 6, 7, "c/ ", 8, 9, "d+", 10})),
    ROW(GetProductAllInfo, "cmd=getProductAllInfo",
        "model=1&modelName=a+&language=2&sensorType=3&wifiType=4&reserve1=5&reserve2=6&reserve3=7&reserve4=8"
        "&sdFlag=9&outdoorFlag=10&ptFlag=11&zoomFlag=12&rs485Flag=13&ioAlarmFlag=14&onvifFlag=15&p2pFlag=16"
        "&wpsFlag=17&audioFlag=18&talkFlag=19&reserveFlag1=20&reserveFlag2=21&reserveFlag3=22&reserveFlag4=23"
        "&appVer=b+",
        T, OUT(ProductAllInfo{1, "a+", 2, 3, 4, {5, 6, 7, 8}, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                              {20, 21, 22, 23}, "b+"})),
    ROW(GetProductModel, "cmd=getProductModel", "model=7", T, OUT(7)),
    ROW(GetProductModelName, "cmd=getProductModelName", "modelName=a+", T, OUT_TEXT("a+", 3)),
    ROW(GetProductLanguage, "cmd=getProductLanguage", "language=7", T, OUT(7)),
    ROW(GetProductSensorType, "cmd=getProductSensorType", "sensorType=7", T, OUT(7)),
    ROW(GetProductWifiType, "cmd=getProductWifiType", "wifiType=7", T, OUT(7)),
    ROW(GetProductSdFlag, "cmd=getProductSdFlag", "sdFlag=7", T, OUT(7)),
    ROW(GetProductOutdoorFlag, "cmd=getProductOutdoorFlag", "outdoorFlag=7", T, OUT(7)),
    ROW(GetProductPtFlag, "cmd=getProductPtFlag", "ptFlag=7", T, OUT(7)),
    ROW(GetProductZoomFlag, "cmd=getProductZoomFlag", "zoomFlag=7", T, OUT(7)),
    ROW(GetProductRs485Flag, "cmd=getProductRs485Flag", "rs485Flag=7", T, OUT(7)),
    ROW(GetProductIoAlarmFlag, "cmd=getProductIoAlarmFlag", "ioAlarmFlag=7", T, OUT(7)),
    ROW(GetProductOnvifFlag, "cmd=getProductOnvifFlag", "onvifFlag=7", T, OUT(7)),
    ROW(GetProductP2pFlag, "cmd=getProductP2pFlag", "p2pFlag=7", T, OUT(7)),
    ROW(GetProductWpsFlag, "cmd=getProductWpsFlag", "wpsFlag=7", T, OUT(7)),
    ROW(GetProductAudioFlag, "cmd=getProductAudioFlag", "audioFlag=7", T, OUT(7)),
    ROW(GetProductTalkFlag, "cmd=getProductTalkFlag", "talkFlag=7", T, OUT(7)),
    ROW(GetProductAppVer, "cmd=getProductAppVer", "appVer=a+", T, OUT_TEXT("a+", 64)),
    ROW(GetMultiDevList, "cmd=getMultiDevList",
        "dev0=a+&dev1=b+&dev2=c+&dev3=d+&dev4=e+&dev5=f+&dev6=g+&dev7=h+&dev8=i+&dev9=j+",
        T, OUT(DeviceList{{"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i "}})),
    ROW(GetMultiDevDetailInfo, "cmd=getMultiDevDetailInfo&chnnl=9",
        "chnnl=1&productType=2&ip=a+&port=3&mediaPort=4&userName=b+&passWord=c+&devName=d+",
        T, 9, OUT(MultiDevice{0, 2, "a+", 3, 4, "b+", "c+", "d "})),
    ROW(AddMultiDev,
        "cmd=addMultiDev&chnnl=1&productType=2&ip=a+&port=3&mediaPort=4&userName=b+&passWord=c+&devName=d+", "",
        T, IN(MultiDevice{1, 2, "a+", 3, 4, "b+", "c+", "d+"})),
    ROW(DelMultiDev, "cmd=delMultiDev&chnnl=7", "", T, 7),

    ROW(GetSystemTime, "cmd=getSystemTime", kTimePairs, T, OUT(kTime)),
    ROW(SetSystemTime, "cmd=setSystemTime&" + kTimePairs, "", T, &kTime),
    ROW(GetNightLightState, "cmd=getNightLightState", "state=7", T, OUT(7)),
    ROW(SetNightLightState, "cmd=setNightLightState&state=-1", "", T, -1),
    ROW(GetLedEnableState, "cmd=getLedEnableState", "isEnable=2", T, OUT(2)),
    ROW(SetLedEnableState, "cmd=setLedEnableState&isEnable=2", "", T, 2),
    ROW(GetLog, "cmd=getLog&offset=4&count=5", "totalCnt=9&curCnt=2&log0=a+&log1=b+&log2=c+",
        T, IN(LogInfo{4, 5}), OUT(GetLogInfo{9, 2, {"a+", "b+"}})),
    ROW(GetTimingRebootConfig, "cmd=getTimingRebootConfig", "isEnable=1&intervalDay=2",
        T, OUT(TimingRebootConfig{1, 2})),
    ROW(SetTimingRebootConfig, "cmd=setTimingRebootConfig&isEnable=1&intervalDay=2", "",
        T, IN(TimingRebootConfig{1, 2})),
    ROW(RebootSystem, "cmd=rebootSystem", "", T),
    ROW(RestoreToFactorySetting, "cmd=restoreToFactorySetting", "", T),
    ROW(RemovePatch, "cmd=removePatch", "", T),
    ROW(ExportConfig, "cmd=exportConfig", "fileName=a+", T, OUT_TEXT("a+", 64)),
    ROW(ExportConfig, "cmd=exportConfig", "fileName=a+", T, nullptr),
    ROW(GetGeneratePubKey, "cmd=getGeneratePubKey", "genResult=-2&genPubLen=3&pubKey=a+",
        T, OUT(GeneratePubKey{-2, 3, "a+"})),
    ROW(ToolResetToFactory, "cmd=toolRestoreToFactory&codeLen=8&code=a+", "restoreResult=7", T, 8, "a+", OUT(7)),

    ROW(AddAccount, "cmd=addAccount&usrName=a.b&usrPwd=b_c&privilege=7", "", T, "a.b", "b_c", 7),
    ROW(DelAccount, "cmd=delAccount&usrName=a+", "", T, "a+"),
    ROW(ChangePassword, "cmd%3DchangePassword%26usrName%3Da%26oldPwd%3Db%2B%26newPwd%3Dc+%23", "",
        T, "a", "b+", "c #"),
    ROW(ChangeUsrName, inFrames ? "cmd%3DchangeUserName%26usrName%3Da%2B%26newUsrName%3Db%23"
                                : "cmd=changeUserName&usrName=a+&newUsrName=b%23", "",
        T, "a+", "b#"),
    ROW(ChangeUserNameAndPwdTogether,
        "cmd%3DchangeUserNameAndPwdTogether%26usrName%3Da%25%26newUsrName%3Db%26oldPwd%3Dc%2B%26newPwd%3Dd", "",
        T, "a%", "b", "c+", "d"),
    ROW(GetUserList, "cmd=getUserList",
        "usrCnt=3&usr1=admin%2B2&usr2=ab12&usr3=a%20b%2B4&usr4=c%2C5&usr5=&usr6=d&usr8=e%2Bf%2B6",
        T, OUT(UsrList{3, {"admin", "ab12", "a%20b", "c", "", "d", "-1", "e%2Bf"}, {2, 0, 4, 5, 0, 0, 0, 6}})),
    ROW(GetSessionList, "cmd=getSessionList", "usrCnt=2&usr1=a%2B10.0.0.1&usr2=ab12&usr3=c%2B10.0.0.3",
        T, OUT(SessionList{2, {"a", "ab12"}, {"10.0.0.1", ""}})),
    ROW(GetSessionList, "cmd=getSessionList", "usr8=h%2Bi",
        T, OUT(SessionList{-1, {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "h"}, {"", "", "", "", "", "", "", "i"}})),

    ROW(GetAudioVolume, "cmd=getAudioVolume", "volume=7", T, OUT(7)),
    ROW(SetAudioVolume, "cmd=setAudioVolume&volume=7", "", T, 7),
    ROW(SetMusicDefaultListRefresh, "cmd=setMusicDefaultListRefresh", "", T),
    ROW(GetMusicListsName, "cmd=getMusicListsName", "cnt=3&list0=a+&list1=b+&list3=d+",
        T, OUT(MusicListNameList{3, {"a ", "b ", "-1"}})),
    ROW(GetMusicListsName, "cmd=getMusicListsName", "list0=a+", T, OUT(MusicListNameList{-1})),
    ROW(GetMusicsNameOfList, "cmd=getMusicsNameOfList&name=n+&startNo=1&musicNum=2",
        "name=x&cnt=12&hadGet=3&" + kMusicPairs + "&music10=k",
        T, IN(MusicInfo{"n+", 1, 2}),
        OUT(MusicList{"", 12, 3, {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j "}})),
    ROW(AddMusicList, "cmd=addMusicList&name=n+&" + kMusicPairs,
        "setResult=5&cnt=2&curListName=x+&list0=y+&list1=z+&list2=w",
        T, IN(MusicList{"n+", 1, 2, {"a+", "b+", "c+", "d+", "e+", "f+", "g+", "h+", "i+", "j+"}}),
        OUT(CurListInfo{5, 2, "x+", {"y+", "z+"}})),
    ROW(DelMusicList, "cmd=delMusicList&name=n+", "setResult=5&cnt=1&curListName=x+&list0=y+",
        T, "n+", OUT(CurListInfo{0, 1, "x+", {"y+"}})),
    ROW(GetMusicPlayState, "cmd=getMusicPlayState", "cnt=1&mode=2&index=3&state=4&name=n+",
        T, OUT(MusicPlayStart{1, 2, 3, 4, "n+"})),
    ROW(SetMusicPlayStart, "cmd=setMusicPlayStart&mode=2&index=3&name=n+", "", T, IN(MusicPlayStart{1, 2, 3, 4, "n+"})),
    ROW(SetMusicPlayStop, "cmd=setMusicPlayStop", "", T),
    ROW(SetMusicPlayNext, "cmd=setMusicPlayNext", "", T),
    ROW(SetMusicPlayPre, "cmd=setMusicPlayPre", "", T),
    ROW(GetMusicPlayMode, "cmd=getMusicPlayMode", "mode=7", T, OUT(7)),
    ROW(SetMusicPlayMode, "cmd=setMusicPlayMode&mode=7", "", T, 7),
    ROW(GetMusicPlayPath, "cmd=getMusicPlayPath", "musicPath=7", T, OUT(7)),
    ROW(SetMusicPlayPath, "cmd=setMusicPlayPath&path=7", "", T, 7),
    ROW(GetMusicDormantTime, "cmd=getMusicDormantTime", "dormantTime=15min", T, OUT(15)),
    ROW(SetMusicDormantTime, "cmd=setMusicDormantTime&minutes=7", "", T, 7),
    };
}
// clang-format on

} // namespace Qiv::Test
