// The families image, video and ptz.
#include "Rows.h"

namespace Qiv::Test {
namespace {

// clang-format off
constexpr ScheduleInfraLedConfig kPeriods{{1, 5, 9}, {2, 6, 10}, {3, 7, 11}, {4, 8, 12}};
const std::string kPeriodPairs = "startHour0=1&startMin0=2&endHour0=3&endMin0=4&startHour1=5&startMin1=6&endHour1=7"
                                 "&endMin1=8&startHour2=9&startMin2=10&endHour2=11&endMin2=12";

constexpr OSDSetting kOsd{1, 2, 3, 4, 5};
const std::string kOsdPairs =
    "isEnableTimeStamp=1&isEnableDevName=2&dispPos=3&isEnableOSDMask=4&isEnableTempAndHumid=5";

constexpr OsdMaskArea kMask{{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}};
const std::string kMaskPairs = "x1_0=1&y1_0=2&x2_0=3&y2_0=4&x1_1=5&y1_1=6&x2_1=7&y2_1=8"
                               "&x1_2=9&y1_2=10&x2_2=11&y2_2=12&x1_3=13&y1_3=14&x2_3=15&y2_3=16";

constexpr VideoStreamListParam kSets{{}, {1, 6, 11, 16}, {2, 7, 12, 17}, {3, 8, 13, 18}, {4, 9, 14, 19},
                                     {5, 10, 15, 20}};
const std::string kSetsPairs = "resolution0=1&bitRate0=2&frameRate0=3&GOP0=4&isVBR0=5"
                               "&resolution1=6&bitRate1=7&frameRate1=8&GOP1=9&isVBR1=10"
                               "&resolution2=11&bitRate2=12&frameRate2=13&GOP2=14&isVBR2=15"
                               "&resolution3=16&bitRate3=17&frameRate3=18&GOP3=19&isVBR3=20";

constexpr VideoStreamParam kSet{1, 2, 3, 4, 5, 6};
const std::string kSetPairs = "streamType=1&resolution=2&bitRate=3&frameRate=4&GOP=5&isVBR=6";

constexpr _485Info kLine{1, 2, 3, 4, 5, 6};
const std::string kLinePairs = "rs485Protocol=1&rs485Addr=2&rs485Baud=3&rs485DataBit=4&rs485StopBit=5&rs485Check=6";

const std::string kPointPairs = "point0=a+&point1=b+&point2=c+&point3=d+&point4=e+&point5=f+&point6=&point7=h+";
const std::string kLingerPairs = "time0=1&time1=2&time2=3&time3=4&time4=5&time5=6&time6=7&time7=8";

} // namespace

Rows PictureRows()
{
    return {
    ROW(ImageCmd, "cmd=setHue&hue=7", "", 0, 7, T),
    ROW(ImageCmd, "cmd=setSaturation&saturation=7", "", 1, 7, T),
    ROW(ImageCmd, "cmd=setContrast&constrast=7", "", 2, 7, T),
    ROW(ImageCmd, "cmd=setSharpness&sharpness=7", "", 3, 7, T),
    ROW(ImageCmd, "cmd=setBrightness&brightness=-2", "", 4, 0xFFFFFFFE, T),
    ROW(ImageCmd, "cmd=resetImageSetting", "", 5, 7, T),
    ROW(GetImageSetting, "cmd=getImageSetting", "brightness=5&contrast=3&hue=1&saturation=2&sharpness=4",
        OUT(QIVIMAGE{1, 2, 3, 4, 5}), T),
    ROW(GetMirrorAndFlipSetting, "cmd=getMirrorAndFlipSetting", "isMirror=1&isFlip=2", T, OUT(1), OUT(2)),
    ROW(MirrorVideo, "cmd=mirrorVideo&isMirror=7", "", 7, T),
    ROW(FlipVideo, "cmd=flipVideo&isFlip=7", "", 7, T),
    ROW(GetRatio, "cmd=getRatio", "ratio=7", T, OUT(7)),
    ROW(SetRatio, "cmd=setRatio&ratio=7", "", 7, T),
    ROW(GetHDRMode, "cmd=getHdrMode", "mode=7", T, OUT(7)),
    ROW(SetHDRMode, "cmd=setHdrMode&mode=7", "", T, 7),
    ROW(GetDeFrameLevel, "cmd=getDeFrameLevel", "level=7", T, OUT(7)),
    ROW(SetDeFrameLevel, "cmd=setDeFrameLevel&level=-3", "", T, -3),
    ROW(SetPwrFreq, "cmd=setPwrFreq&freq=7", "", 7, T),
    ROW(OpenInfraLed, "cmd=openInfraLed", "ctrlResult=7", T, OUT(7)),
    ROW(CloseInfraLed, "cmd=closeInfraLed", "ctrlResult=7", T, OUT(7)),
    ROW(GetInfraLedConfig, "cmd=getInfraLedConfig", "mode=7", T, OUT(7)),
    ROW(SetInfraLedConfig, "cmd=setInfraLedConfig&mode=7", "", T, 7),
    ROW(GetScheduleInfraLedConfig, "cmd=getScheduleInfraLedConfig", kPeriodPairs, T, OUT(kPeriods)),
    ROW(SetScheduleInfraLedConfig, "cmd=setScheduleInfraLedConfig&" + kPeriodPairs, "", T, &kPeriods),
    ROW(GetOSDSetting, "cmd=getOSDSetting", kOsdPairs, T, OUT(kOsd)),
    ROW(SetOSDSetting, "cmd=setOSDSetting&" + kOsdPairs, "", &kOsd, T),
    ROW(GetOsdMaskArea, "cmd=getOsdMaskArea", kMaskPairs, T, OUT(kMask)),
    ROW(SetOsdMaskArea, "cmd=setOsdMaskArea&" + kMaskPairs, "", &kMask, T),
    ROW(GetOSDMask, "cmd=getOSDMask", "isEnableOSDMask=7", T, OUT(7)),
    ROW(SetOSDMask, "cmd=setOSDMask&isEnableOSDMask=7", "", 7, T),

    ROW(GetVideoStreamParam, "cmd=getVideoStreamParam", kSetsPairs, T, OUT(kSets)),
    ROW(GetSubVideoStreamParam, "cmd=getSubVideoStreamParam", kSetsPairs, T, OUT(kSets)),
    ROW(SetVideoStreamParam, "cmd=setVideoStreamParam&" + kSetPairs, "", &kSet, T),
    ROW(SetSubVideoStreamParam, "cmd=setSubVideoStreamParam&" + kSetPairs, "", &kSet, T),
    ROW(GetMainVideoStreamType, "cmd=getMainVideoStreamType", "streamType=7", T, OUT(7)),
    ROW(GetSubVideoStreamType, "cmd=getSubVideoStreamType", "streamType=7", T, OUT(7)),
    ROW(SetMainVideoStreamType, "cmd=setMainVideoStreamType&streamType=7", "", 7, T),
    ROW(SetSubVideoStreamType, "cmd=setSubVideoStreamType&streamType=7", "", 7, T),
    ROW(SetSubStreamFormat, "cmd=setSubStreamFormat&format=7", "", 7, T),
    ROW(GetH264FrmRefMode, "cmd=getH264FrmRefMode", "mode=7", T, OUT(7)),
    ROW(SetH264FrmRefMode, "cmd=setH264FrmRefMode&mode=7", "", 7, T),
    ROW(GetMJStream, "cmd=GetMJStream", "img=" + std::string(1900, '+'), T, OUT_TEXT(std::string(1900, '+'), 1901)),

    ROW(PtzCmd, "cmd=ptzMoveUp", "", 0, T),
    ROW(PtzCmd, "cmd=ptzMoveDown", "", 1, T),
    ROW(PtzCmd, "cmd=ptzMoveLeft", "", 2, T),
    ROW(PtzCmd, "cmd=ptzMoveRight", "", 3, T),
    ROW(PtzCmd, "cmd=ptzMoveTopLeft", "", 4, T),
    ROW(PtzCmd, "cmd=ptzMoveBottomLeft", "", 5, T),
    ROW(PtzCmd, "cmd=ptzMoveTopRight", "", 6, T),
    ROW(PtzCmd, "cmd=ptzMoveBottomRight", "", 7, T),
    ROW(PtzCmd, "cmd=ptzReset", "", 8, T),
    ROW(PtzCmd, "cmd=ptzStopRun", "", 9, T),
    ROW(PTZZoom, "cmd=zoomIn", "", 0, T),
    ROW(PTZZoom, "cmd=zoomOut", "", 1, T),
    ROW(PTZZoom, "cmd=zoomStop", "", 2, T),
    ROW(PTZFocus, "cmd=focusNear", "", 0, T),
    ROW(PTZFocus, "cmd=focusFar", "", 1, T),
    ROW(PTZFocus, "cmd=focusStop", "", 2, T),
    ROW(PTZGetSpeed, "cmd=getPTZSpeed", "speed=300", T, OUT(uint8_t{44})),
    ROW(PTZSetSpeed, "cmd=setPTZSpeed&speed=7", "", 7, T),
    ROW(PTZGetZoomSpeed, "cmd=getZoomSpeed", "speed=7", T, OUT(uint8_t{7})),
    ROW(PTZSetZoomSpeed, "cmd=setZoomSpeed&speed=7", "", 7, T),
    ROW(PTZGetPresetPointList, "cmd=getPTZPresetPointList",
        "cnt=16&" + kPointPairs + "&point8=i&point9=j&point10=k&point11=l&point12=m&point13=n&point15=p",
        T, OUT(QIVRESETPOINTLIST{0, 16, {"a ", "b ", "c ", "d ", "e ", "f ", "", "h ",
                                         "i", "j", "k", "l", "m", "n", "-1", "p"}})),
    ROW(PTZAddPresetPoint, "cmd=ptzAddPresetPoint&name=n+", "addResult=-4&cnt=2&" + kPointPairs,
        "n+", T, OUT(QIVRESETPOINTLIST{-4, 2, {"a ", "b "}})),
    ROW(PTZDelPresetPoint, "cmd=ptzDeletePresetPoint&name=n+", "deleteResult=4&cnt=1&" + kPointPairs,
        "n+", T, OUT(QIVRESETPOINTLIST{4, 1, {"a "}})),
    ROW(PTZGoToPresetPoint, "cmd=ptzGotoPresetPoint&name=n+", "", "n+", T),
    ROW(PTZGetGuardPosition, "cmd=ptzGetGuardPosition", "guardPostion=n+", OUT_TEXT("n ", 64), T),
    ROW(PTZSetGuardPosition, "cmd=ptzSetGuardPosition&name=n+", "", "n+", T),
    ROW(PTZGetGuardPositionBackTime, "cmd=ptzGetGuardPositionBackTime", "minutes=7", OUT(7), T),
    ROW(PTZSetGuardPositionBackTime, "cmd=ptzSetGuardPositionBackTime&minutes=7", "", 7, T),
    ROW(PTZGetCruiseMapList, "cmd=ptzGetCruiseMapList", "cnt=2&map0=a+&map1=b+&map2=c+",
        T, OUT(QIVCRUISEMAPLIST{2, {"a ", "b "}})),
    ROW(PTZGetCruiseMapInfo, "cmd=ptzGetCruiseMapInfo&name=n+", "getResult=7&" + kPointPairs,
        "n+", T, OUT(QivCruiseMapInfo{"", {"a ", "b ", "c ", "d ", "e ", "f ", "", "h "}, 7})),
    ROW(PTZSetCruiseMap, "cmd=ptzSetCruiseMap&name=n+&" + kPointPairs, "",
        IN(QivCruiseMapInfo{"n+", {"a+", "b+", "c+", "d+", "e+", "f+", "", "h+"}, 7}), T),
    ROW(PTZDelCruiseMap, "cmd=ptzDelCruiseMap&name=n+", "", "n+", T),
    ROW(PTZStartCruise, "cmd=ptzStartCruise&mapName=n+", "", "n+", T),
    ROW(PTZStopCruise, "cmd=ptzStopCruise", "", T),
    ROW(PTZGetCruiseTime, "cmd=getCruiseTime", "time=7", OUT(7u), T),
    ROW(PTZSetCruiseTime, "cmd=setCruiseTime&time=7", "", 7, T),
    ROW(PTZGetCruiseTimeCustomed, "cmd=getCruiseTimeCustomed", "time=1&customed=2", OUT(CruiseTimeCustomed{1, 2}), T),
    ROW(PTZSetCruiseTimeCustomed, "cmd=setCruiseTimeCustomed&time=1&customed=2", "", IN(CruiseTimeCustomed{1, 2}), T),
    ROW(PTZGetCruiseLoopCnt, "cmd=getCruiseLoopCnt", "count=7", T, OUT(7)),
    ROW(PTZSetCruiseLoopCnt, "cmd=setCruiseLoopCnt&count=7", "", 7, T),
    ROW(PTZGetCruiseCtrlMode, "cmd=getCruiseCtrlMode", "mode=7", T, OUT(7)),
    ROW(PTZSetCruiseCtrlMode, "cmd=setCruiseCtrlMode&mode=7", "", 7, T),
    ROW(PTZGetCruisePrePointLingerTime, "cmd=getCruisePrePointLingerTime&name=n+", kLingerPairs,
        "n+", T, OUT(QivCruisePrePointLingerTime{"", {1, 2, 3, 4, 5, 6, 7, 8}})),
    ROW(PTZSetCruisePrePointLingerTime, "cmd=setCruisePrePointLingerTime&name=n+&" + kLingerPairs, "",
        IN(QivCruisePrePointLingerTime{"n+", {1, 2, 3, 4, 5, 6, 7, 8}}), T),
    ROW(PTZGetSelfTestMode, "cmd=getPTZSelfTestMode", "mode=7", T, OUT(7)),
    ROW(PTZSetSelfTestMode, "cmd=setPTZSelfTestMode&mode=7", "", 7, T),
    ROW(PTZGetPrePointForSelfTest, "cmd=getPTZPrePointForSelfTest", "name=n%20+", T, OUT_TEXT("n%20+", 6)),
    ROW(PTZSetPrePointForSelfTest, "cmd=setPTZPrePointForSelfTest&name=n+", "", "n+", T),
    ROW(PTZGet85Info, "cmd=get485Info", kLinePairs, T, OUT(kLine)),
    ROW(PTZSet85Info, "cmd=set485Info&" + kLinePairs, "", &kLine, T),
    };
}
// clang-format on

} // namespace Qiv::Test
