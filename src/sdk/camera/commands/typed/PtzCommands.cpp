// Pan, tilt and zoom: moving the head and the lens, preset points, and cruises over them.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// By QIVPTZ_CMD, QIVPTZ_ZOOM and QIVPTZ_FOCUS.
constexpr const char* kMoves[] = {"ptzMoveUp",      "ptzMoveDown",       "ptzMoveLeft",     "ptzMoveRight",
                                  "ptzMoveTopLeft", "ptzMoveBottomLeft", "ptzMoveTopRight", "ptzMoveBottomRight",
                                  "ptzReset",       "ptzStopRun"};
constexpr const char* kZooms[] = {"zoomIn", "zoomOut", "zoomStop"};
constexpr const char* kFocuses[] = {"focusNear", "focusFar", "focusStop"};

// clang-format off
constexpr auto kPresets = Fields(
    Int("cnt", &QIVRESETPOINTLIST::cnt),
    Counted(&QIVRESETPOINTLIST::cnt, Count::Checked, UrlText("point{0}", &QIVRESETPOINTLIST::pointName)));

constexpr auto kPresetAdded = Fields(
    Int("addResult", &QIVRESETPOINTLIST::operResult),
    kPresets);

constexpr auto kPresetDeleted = Fields(
    Int("deleteResult", &QIVRESETPOINTLIST::operResult),
    kPresets);

constexpr auto kMaps = Fields(
    Int("cnt", &QIVCRUISEMAPLIST::cnt),
    Counted(&QIVCRUISEMAPLIST::cnt, Count::Checked, UrlText("map{0}", &QIVCRUISEMAPLIST::mapName)));

constexpr auto kMapReply = Fields(
    Int("getResult", &QivCruiseMapInfo::getResult),
    UrlText("point{0}", &QivCruiseMapInfo::pointName));

constexpr auto kMapRequest = Fields(
    Text("name", &QivCruiseMapInfo::mapName),
    Text("point{0}", &QivCruiseMapInfo::pointName));

constexpr auto kCustomTime = Fields(
    Int("time", &CruiseTimeCustomed::time),
    Int("customed", &CruiseTimeCustomed::customed));

constexpr auto kLingerTimes = Int("time{0}", &QivCruisePrePointLingerTime::time);

constexpr auto kLingerRequest = Fields(
    Text("name", &QivCruisePrePointLingerTime::mapName),
    kLingerTimes);

constexpr auto kRs485 = Fields(
    Int("rs485Protocol", &_485Info::rs485Protocol),
    Int("rs485Addr", &_485Info::rs485Addr),
    Int("rs485Baud", &_485Info::rs485Baud),
    Int("rs485DataBit", &_485Info::rs485DataBit),
    Int("rs485StopBit", &_485Info::rs485StopBit),
    Int("rs485Check", &_485Info::rs485Check));
// clang-format on

} // namespace

int CTypedCommands::PtzCmd(QIVPTZ_CMD command, int timeout)
{
    return Cgi(ByCode(kMoves, command)).IgnoreReply().Run(timeout);
}

int CTypedCommands::PTZZoom(QIVPTZ_ZOOM command, int timeout)
{
    return Cgi(ByCode(kZooms, command)).Run(timeout);
}

int CTypedCommands::PTZFocus(QIVPTZ_FOCUS command, int timeout)
{
    return Cgi(ByCode(kFocuses, command)).Run(timeout);
}

int CTypedCommands::PTZGetSpeed(int timeout, unsigned char* speed)
{
    return Cgi("getPTZSpeed", kLogParseXml).Read("speed", speed).Run(timeout);
}

int CTypedCommands::PTZSetSpeed(QIVPTZ_SPEED speed, int timeout)
{
    return Cgi("setPTZSpeed").Send("speed", speed).Run(timeout);
}

int CTypedCommands::PTZGetZoomSpeed(int timeout, unsigned char* speed)
{
    return Cgi("getZoomSpeed", kLogParseXml).Read("speed", speed).Run(timeout);
}

int CTypedCommands::PTZSetZoomSpeed(QIVPTZZOOM_SPEED speed, int timeout)
{
    return Cgi("setZoomSpeed").Send("speed", speed).Run(timeout);
}

// ---- Preset points

int CTypedCommands::PTZGetPresetPointList(int timeout, QIVRESETPOINTLIST* list)
{
    return Cgi("getPTZPresetPointList", kLogParse).Read(kPresets, list).Run(timeout);
}

int CTypedCommands::PTZAddPresetPoint(const char* name, int timeout, QIVRESETPOINTLIST* list)
{
    return Cgi("ptzAddPresetPoint").Send("name", name).Read(kPresetAdded, list).Run(timeout);
}

int CTypedCommands::PTZDelPresetPoint(const char* name, int timeout, QIVRESETPOINTLIST* list)
{
    return Cgi("ptzDeletePresetPoint").Send("name", name).Read(kPresetDeleted, list).Run(timeout);
}

int CTypedCommands::PTZGoToPresetPoint(const char* name, int timeout)
{
    return Cgi("ptzGotoPresetPoint").Send("name", name).Run(timeout);
}

int CTypedCommands::PTZGetGuardPosition(char* name, int timeout)
{
    return Cgi("ptzGetGuardPosition")
        .ReadText("guardPostion", name, QIV_TEXT_SIZE, Coding::Url)
        .EvenIfRefused()
        .Run(timeout);
}

int CTypedCommands::PTZSetGuardPosition(const char* name, int timeout)
{
    return Cgi("ptzSetGuardPosition").Send("name", name).Run(timeout);
}

int CTypedCommands::PTZGetGuardPositionBackTime(int* minutes, int timeout)
{
    return Cgi("ptzGetGuardPositionBackTime").Read("minutes", minutes).EvenIfRefused().Run(timeout);
}

int CTypedCommands::PTZSetGuardPositionBackTime(int minutes, int timeout)
{
    return Cgi("ptzSetGuardPositionBackTime").Send("minutes", minutes).Run(timeout);
}

// ---- Cruises

int CTypedCommands::PTZGetCruiseMapList(int timeout, QIVCRUISEMAPLIST* list)
{
    return Cgi("ptzGetCruiseMapList", kLogParseXml).Read(kMaps, list).Run(timeout);
}

int CTypedCommands::PTZGetCruiseMapInfo(const char* name, int timeout, QivCruiseMapInfo* info)
{
    return Cgi("ptzGetCruiseMapInfo", kLogFailed).Send("name", name).Read(kMapReply, info).Run(timeout);
}

int CTypedCommands::PTZSetCruiseMap(const QivCruiseMapInfo* info, int timeout)
{
    return Cgi("ptzSetCruiseMap", kLogParseXml).Send(kMapRequest, info).Run(timeout);
}

int CTypedCommands::PTZDelCruiseMap(const char* name, int timeout)
{
    return Cgi("ptzDelCruiseMap").Send("name", name).Run(timeout);
}

int CTypedCommands::PTZStartCruise(const char* name, int timeout)
{
    return Cgi("ptzStartCruise").Send("mapName", name).Run(timeout);
}

int CTypedCommands::PTZStopCruise(int timeout)
{
    return Cgi("ptzStopCruise").Run(timeout);
}

int CTypedCommands::PTZGetCruiseTime(unsigned int* time, int timeout)
{
    return Cgi("getCruiseTime").Read("time", time).Run(timeout);
}

int CTypedCommands::PTZSetCruiseTime(unsigned int time, int timeout)
{
    return Cgi("setCruiseTime").Send("time", static_cast<int>(time)).Run(timeout);
}

int CTypedCommands::PTZGetCruiseTimeCustomed(CruiseTimeCustomed* value, int timeout)
{
    return Cgi("getCruiseTimeCustomed").Read(kCustomTime, value).Run(timeout);
}

int CTypedCommands::PTZSetCruiseTimeCustomed(const CruiseTimeCustomed* value, int timeout)
{
    return Cgi("setCruiseTimeCustomed").Send(kCustomTime, value).Run(timeout);
}

int CTypedCommands::PTZGetCruiseLoopCnt(int timeout, int* count)
{
    return Cgi("getCruiseLoopCnt", kLogParseXml).Read("count", count).Run(timeout);
}

int CTypedCommands::PTZSetCruiseLoopCnt(int count, int timeout)
{
    return Cgi("setCruiseLoopCnt").Send("count", count).Run(timeout);
}

int CTypedCommands::PTZGetCruiseCtrlMode(int timeout, int* mode)
{
    return Cgi("getCruiseCtrlMode", kLogParseXml).Read("mode", mode).Run(timeout);
}

int CTypedCommands::PTZSetCruiseCtrlMode(CRUISECTRLMODE mode, int timeout)
{
    return Cgi("setCruiseCtrlMode").Send("mode", mode).Run(timeout);
}

int CTypedCommands::PTZGetCruisePrePointLingerTime(const char* name, int timeout, QivCruisePrePointLingerTime* times)
{
    return Cgi("getCruisePrePointLingerTime", kLogParseXml).Send("name", name).Read(kLingerTimes, times).Run(timeout);
}

int CTypedCommands::PTZSetCruisePrePointLingerTime(const QivCruisePrePointLingerTime* times, int timeout)
{
    return Cgi("setCruisePrePointLingerTime").Send(kLingerRequest, times).Run(timeout);
}

// ---- The self-test

int CTypedCommands::PTZGetSelfTestMode(int timeout, int* mode)
{
    return Cgi("getPTZSelfTestMode", kLogParseXml).Read("mode", mode).Run(timeout);
}

int CTypedCommands::PTZSetSelfTestMode(QIVPTZSELFTESTMODE mode, int timeout)
{
    return Cgi("setPTZSelfTestMode").Send("mode", mode).Run(timeout);
}

int CTypedCommands::PTZGetPrePointForSelfTest(int timeout, char* name)
{
    return Cgi("getPTZPrePointForSelfTest", kLogParseXml)
        .ReadText("name", name, QIV_PTZ_NAME_SIZE, Coding::Unpadded)
        .Run(timeout);
}

int CTypedCommands::PTZSetPrePointForSelfTest(const char* name, int timeout)
{
    return Cgi("setPTZPrePointForSelfTest").Send("name", name).Run(timeout);
}

// ---- The RS-485 line

int CTypedCommands::PTZGet85Info(int timeout, _485Info* info)
{
    return Cgi("get485Info", kLogParseXml).Read(kRs485, info).Run(timeout);
}

int CTypedCommands::PTZSet85Info(const _485Info* info, int timeout)
{
    return Cgi("set485Info").Send(kRs485, info).Run(timeout);
}

} // namespace QivSdk
