// The pictures and recordings that a camera makes by itself, and where it keeps them.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kSnapReply = Fields(
    Int("snapPicQuality", &SnapConfig::snapPicQuality),
    Int("saveLocation", &SnapConfig::saveLocation));

constexpr auto kSnapRequest = Fields(
    Int("snapQuality", &SnapConfig::snapPicQuality),
    Int("saveLocation", &SnapConfig::saveLocation));

constexpr auto kSnapSchedule = Fields(
    Int("isEnable", &ScheduleSnapConfig::isEnable),
    Int("snapInterval", &ScheduleSnapConfig::snapInterval),
    Int("schedule{0}", &ScheduleSnapConfig::schedule));

constexpr auto kAlarmRecord = Fields(
    Int("isEnablePreRecord", &AlarmRecordConfig::isEnablePreRecord),
    Int("preRecordSecs", &AlarmRecordConfig::preRecordSecs),
    Int("alarmRecordSecs", &AlarmRecordConfig::alarmRecordSecs));

constexpr auto kLocalAlarmRecord = Fields(
    Int("isEnableLocalAlarmRecord", &LocalAlarmRecordConfig::isEnableLocalAlarmRecord),
    Int("localAlarmRecordSecs", &LocalAlarmRecordConfig::localAlarmRecordSecs));

constexpr auto kRecordSchedule = Fields(
    Int("isEnable", &ScheduleRecordConfig::isEnable),
    Int("recordLevel", &ScheduleRecordConfig::recordLevel),
    Int("spaceFullMode", &ScheduleRecordConfig::spaceFullMode),
    Int("isEnableAudio", &ScheduleRecordConfig::isEnableAudio),
    Int("schedule{0}", &ScheduleRecordConfig::schedule));

constexpr auto kSearch = Fields(
    Text("recordPath", &SearchRecordPara::recordPath),
    Int("startTime", &SearchRecordPara::startTime),
    Int("endTime", &SearchRecordPara::endTime),
    Int("recordType", &SearchRecordPara::recordType),
    Int("startNo", &SearchRecordPara::startNo));

constexpr auto kFound = Fields(
    Int("totalCnt", &RecordList::totalCnt),
    Int("curCnt", &RecordList::curCnt),
    UrlText("record{0}", &RecordList::record));

constexpr auto kSpace = Fields(
    Int("free", &RecordPath::free),
    Int("total", &RecordPath::total));

constexpr auto kPath = Fields(
    Int("path", &RecordPath::path),
    kSpace);

constexpr auto kPathChosen = Fields(
    Int("setResult", &RecordPath::setResult),
    kSpace);
// clang-format on

} // namespace

int CTypedCommands::GetSnapConfig(int timeout, SnapConfig* config)
{
    return Cgi("getSnapConfig", kLogParseXml).Read(kSnapReply, config).Run(timeout);
}

int CTypedCommands::SetSnapConfig(const SnapConfig* config, int timeout)
{
    return Cgi("setSnapConfig", kLogParseXml).Send(kSnapRequest, config).Run(timeout);
}

int CTypedCommands::GetScheduleSnapConfig(int timeout, ScheduleSnapConfig* config)
{
    return Cgi("getScheduleSnapConfig", kLogParseXml).Read(kSnapSchedule, config).Run(timeout);
}

int CTypedCommands::SetScheduleSnapConfig(const ScheduleSnapConfig* config, int timeout)
{
    return Cgi("setScheduleSnapConfig", kLogParseXml).Send(kSnapSchedule, config).Run(timeout);
}

// ---- When it records

int CTypedCommands::GetAlarmRecordConfig(int timeout, AlarmRecordConfig* config)
{
    return Cgi("getAlarmRecordConfig", kLogParseXml).Read(kAlarmRecord, config).Run(timeout);
}

int CTypedCommands::SetAlarmRecordConfig(const AlarmRecordConfig* config, int timeout)
{
    return Cgi("setAlarmRecordConfig", kLogParseXml).Send(kAlarmRecord, config).Run(timeout);
}

int CTypedCommands::GetLocalAlarmRecordConfig(int timeout, LocalAlarmRecordConfig* config)
{
    return Cgi("getLocalAlarmRecordConfig", kLogParseXml).Read(kLocalAlarmRecord, config).Run(timeout);
}

int CTypedCommands::SetLocalAlarmRecordConfig(const LocalAlarmRecordConfig* config, int timeout)
{
    return Cgi("setLocalAlarmRecordConfig", kLogParseXml).Send(kLocalAlarmRecord, config).Run(timeout);
}

int CTypedCommands::GetScheduleRecordConfig(int timeout, ScheduleRecordConfig* config)
{
    return Cgi("getScheduleRecordConfig", kLogParseXml).Read(kRecordSchedule, config).Run(timeout);
}

int CTypedCommands::SetScheduleRecordConfig(const ScheduleRecordConfig* config, int timeout)
{
    return Cgi("setScheduleRecordConfig", kLogParseXml).Send(kRecordSchedule, config).Run(timeout);
}

int CTypedCommands::GetScheduleRecordStreamChn(int timeout, QIV_BOOL* chn)
{
    return Cgi("getScheduleRecordStreamChn", kLogParseXml).Read("chn", chn).Run(timeout);
}

int CTypedCommands::SetScheduleRecordStreamChn(QIV_BOOL chn, int timeout)
{
    return Cgi("setScheduleRecordStreamChn", kLogParseXml).Send("chn", chn).Run(timeout);
}

// ---- Its storage

int CTypedCommands::GetRecordList(const SearchRecordPara* query, int timeout, RecordList* list)
{
    return Cgi("getRecordList", kLogParseXml).Send(kSearch, query).Read(kFound, list).Run(timeout);
}

int CTypedCommands::GetRecordList2(const SearchRecordPara* query, int timeout, RecordList* list)
{
    return Cgi("getRecordList2", kLogParseXml).Send(kSearch, query).Read(kFound, list).Run(timeout);
}

int CTypedCommands::ReloadRecordindex(int timeout)
{
    return Cgi("reloadRecordindex", kLogParseXml).Run(timeout);
}

int CTypedCommands::GetRecordPath(int timeout, RecordPath* state)
{
    return Cgi("getRecordPath", kLogParseXml).Read(kPath, state).Run(timeout);
}

int CTypedCommands::SetRecordPath(int timeout, int path, RecordPath* state)
{
    return Cgi("setRecordPath", kLogParseXml).Send("path", path).Read(kPathChosen, state).Run(timeout);
}

} // namespace QivSdk
