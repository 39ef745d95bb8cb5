// A camera's clock, its lights, its log, and its upkeep.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kTime = Fields(
    Int("timeSource", &DevSystemTime::timeSource),
    Text("ntpServer", &DevSystemTime::ntpServer),
    Int("dateFormat", &DevSystemTime::dateFormat),
    Int("timeFormat", &DevSystemTime::timeFormat),
    Int("timeZone", &DevSystemTime::timeZone),
    Int("isDst", &DevSystemTime::isDst),
    Int("dst", &DevSystemTime::dst),
    Int("year", &DevSystemTime::year),
    Int("mon", &DevSystemTime::mon),
    Int("day", &DevSystemTime::day),
    Int("hour", &DevSystemTime::hour),
    Int("minute", &DevSystemTime::minute),
    Int("sec", &DevSystemTime::sec));

constexpr auto kPageRequest = Fields(
    Int("offset", &LogInfo::offset),
    Int("count", &LogInfo::count));

constexpr auto kPage = Fields(
    Int("totalCnt", &GetLogInfo::totalCnt),
    Int("curCnt", &GetLogInfo::curCnt),
    Counted(&GetLogInfo::curCnt, Count::Clamped, Text("log{0}", &GetLogInfo::lines)));

constexpr auto kTimingReboot = Fields(
    Int("isEnable", &TimingRebootConfig::isEnable),
    Int("intervalDay", &TimingRebootConfig::intervalDay));

constexpr auto kPublicKey = Fields(
    Int("genResult", &GeneratePubKey::genResult),
    Int("genPubLen", &GeneratePubKey::genPubLen),
    Text("pubKey", &GeneratePubKey::pubKey));
// clang-format on

} // namespace

int CTypedCommands::GetSystemTime(int timeout, DevSystemTime* time)
{
    return Cgi("getSystemTime").Read(kTime, time).Run(timeout);
}

int CTypedCommands::SetSystemTime(int timeout, const DevSystemTime* time)
{
    return Cgi("setSystemTime").Send(kTime, time).Run(timeout);
}

// ---- Lights

int CTypedCommands::GetNightLightState(int timeout, int* state)
{
    return Cgi("getNightLightState").Read("state", state).Run(timeout);
}

int CTypedCommands::SetNightLightState(int timeout, int state)
{
    return Cgi("setNightLightState").Send("state", state).Run(timeout);
}

int CTypedCommands::GetLedEnableState(int timeout, QIV_BOOL* isEnable)
{
    return Cgi("getLedEnableState", {.notXml = "{} failed!! ret="}).Read("isEnable", isEnable).Run(timeout);
}

int CTypedCommands::SetLedEnableState(int timeout, QIV_BOOL isEnable)
{
    return Cgi("setLedEnableState").Send("isEnable", isEnable).Run(timeout);
}

// ---- The log

int CTypedCommands::GetLog(int timeout, const LogInfo* request, GetLogInfo* page)
{
    return Cgi("getLog", kLogRefusal).Send(kPageRequest, request).Read(kPage, page).Run(timeout);
}

// ---- Upkeep

int CTypedCommands::GetTimingRebootConfig(int timeout, TimingRebootConfig* config)
{
    return Cgi("getTimingRebootConfig").Read(kTimingReboot, config).Run(timeout);
}

int CTypedCommands::SetTimingRebootConfig(int timeout, const TimingRebootConfig* config)
{
    return Cgi("setTimingRebootConfig").Send(kTimingReboot, config).Run(timeout);
}

int CTypedCommands::RebootSystem(int timeout)
{
    return Cgi("rebootSystem").Run(timeout);
}

int CTypedCommands::RestoreToFactorySetting(int timeout)
{
    return Cgi("restoreToFactorySetting").Run(timeout);
}

int CTypedCommands::RemovePatch(int timeout)
{
    return Cgi("removePatch").Run(timeout);
}

int CTypedCommands::ExportConfig(int timeout, char* fileName)
{
    char unwanted[QIV_TEXT_SIZE];
    return Cgi("exportConfig").ReadText("fileName", fileName ? fileName : unwanted, QIV_TEXT_SIZE).Run(timeout);
}

int CTypedCommands::GetGeneratePubKey(int timeout, GeneratePubKey* key)
{
    return Cgi("getGeneratePubKey").Read(kPublicKey, key).Run(timeout);
}

int CTypedCommands::ToolResetToFactory(int timeout, int codeLen, const char* code, int* restoreResult)
{
    return Cgi("toolRestoreToFactory")
        .Send("codeLen", codeLen)
        .Send("code", code)
        .Read("restoreResult", restoreResult)
        .Run(timeout);
}

} // namespace QivSdk
