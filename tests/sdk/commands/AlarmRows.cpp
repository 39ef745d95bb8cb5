// The families alarms and recording.
#include "Rows.h"

namespace Qiv::Test {
namespace {

// clang-format off
#define WEEK {281474976710655, -1, 4294967296, 53, 54, 55, 56}
const std::string kWeekPairs = "&schedule0=281474976710655&schedule1=-1&schedule2=4294967296&schedule3=53"
                               "&schedule4=54&schedule5=55&schedule6=56";

constexpr MotionDetectConfig kMotion{1, 2, 3, 4, 5, 6, 7, WEEK, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}};
const std::string kMotionPairs =
    "isEnable=1&isMovAlarmEnable=2&isPirAlarmEnable=3&linkage=4&snapInterval=5&sensitivity=6&triggerInterval=7" +
    kWeekPairs + "&area0=10&area1=11&area2=12&area3=13&area4=14&area5=15&area6=16&area7=17&area8=18&area9=19";

constexpr MotionDetectConfig1 kAreas{1, 2, 3, 4, 5, 6, WEEK, {11, 21, 31}, {12, 22, 32}, {13, 23, 33}, {14, 24, 34},
                                     {15, 25, 35}, {16, 26, 36}};
const std::string kAreaPairs =
    "isEnable=1&linkage=2&snapInterval=3&triggerInterval=4&isMovAlarmEnable=5&isPirAlarmEnable=6" + kWeekPairs +
    "&x1=11&y1=12&width1=13&height1=14&sensitivity1=15&valid1=16"
    "&x2=21&y2=22&width2=23&height2=24&sensitivity2=25&valid2=26"
    "&x3=31&y3=32&width3=33&height3=34&sensitivity3=35&valid3=36";

constexpr tagAudioAlarmSetting kSound{1, 2, WEEK, 3, 4, 5};
const std::string kSoundPairs = "&linkage=3&snapInterval=5&sensitivity=2&triggerInterval=4" + kWeekPairs;

constexpr IOAlarmConfig kInput{1, 2, 3, 4, 5, WEEK};
const std::string kInputPairs = "isEnable=1&linkage=2&snapInterval=4&alarmLevel=3&triggerInterval=5" + kWeekPairs;

constexpr TempratureAlarmConfig kHeat{1, 2, 3, -4, 5, 6, WEEK};
constexpr HumidityAlarmConfig kDamp{1, 2, 3, -4, 5, 6, WEEK};
const std::string kLimitPairs =
    "isEnable=1&linkage=2&topLimit=3&lowerLimit=-4&snapInterval=5&triggerInterval=6" + kWeekPairs;

constexpr ScheduleSnapConfig kSnaps{1, 2, WEEK};
const std::string kSnapPairs = "isEnable=1&snapInterval=2" + kWeekPairs;

constexpr ScheduleRecordConfig kRecordings{1, 2, 3, 4, WEEK};
const std::string kRecordingPairs = "isEnable=1&recordLevel=2&spaceFullMode=3&isEnableAudio=4" + kWeekPairs;

constexpr SearchRecordPara kQuery{"/sd/a+", 1, 2, 3, 4};
const std::string kQueryPairs = "recordPath=/sd/a+&startTime=1&endTime=2&recordType=3&startNo=4";

constexpr RecordList kFound{25, 3, {"a/ ", "b ", "c ", "d", "e", "f", "g", "h", "-1", "j"}};
const std::string kFoundPairs = "totalCnt=25&curCnt=3&record0=a%2F+&record1=b+&record2=c+&record3=d&record4=e"
                                "&record5=f&record6=g&record7=h&record9=j";

} // namespace

Rows AlarmRows()
{
    return {
    ROW(GetMotionDetectConfig, "cmd=getMotionDetectConfig", kMotionPairs, T, OUT(kMotion)),
    ROW(SetMotionDetectConfig, "cmd=setMotionDetectConfig&" + kMotionPairs, "", &kMotion, T),
    ROW(GetMotionDetectConfig1, "cmd=getMotionDetectConfig1", kAreaPairs, T, OUT(kAreas)),
    ROW(SetMotionDetectConfig1, "cmd=setMotionDetectConfig1&" + kAreaPairs, "", &kAreas, T),
    ROW(GetAudioAlarmConfig, "cmd=getAudioAlarmConfig", "isEnable=1" + kSoundPairs, OUT(kSound), T),
    ROW(SetAudioAlarmConfig, "cmd=setAudioAlarmConfig&isEnable=1&" + kSoundPairs, "", &kSound, T), // "&&linkage="
    ROW(GetPCAudioAlarmCfg, "cmd=getPCAudioAlarmCfg", "isEnablePCAudioAlarm=7", T, OUT(7)),
    ROW(SetPCAudioAlarmCfg, "cmd=setPCAudioAlarmCfg&isEnablePCAudioAlarm=7", "", 7, T),
    ROW(GetIOAlarmConfig, "cmd=getIOAlarmConfig", kInputPairs, T, OUT(kInput)),
    ROW(SetIOAlarmConfig, "cmd=setIOAlarmConfig&" + kInputPairs, "", &kInput, T),
    ROW(ClearIOAlarmOutput, "cmd=clearIOAlarmOutput", "", T),
    ROW(GetOneKeyAlarmConfig, "cmd=getOneKeyAlarmConfig", "isEnable=1&alarmLinkage=2", T, OUT(OneKeyAlarmConfig{1, 2})),
    ROW(GetOneKeyAlarmConfig, "cmd=getOneKeyAlarmConfig", "isEnable=", T, OUT(OneKeyAlarmConfig{0, -1})),
    ROW(SetOneKeyAlarmConfig, "cmd=setOneKeyAlarmConfig&isEnable=1&alarmLinkage=2", "", T, IN(OneKeyAlarmConfig{1, 2})),
    ROW(GetTemperatureAlarmConfig, "cmd=getTemperatureAlarmConfig", kLimitPairs, T, OUT(kHeat)),
    ROW(SetTemperatureAlarmConfig, "cmd=setTemperatureAlarmConfig&" + kLimitPairs, "", T, &kHeat),
    ROW(GetTemperatureState, "cmd=getTemperatureState", "degree=-23.5", T, OUT(-23)),
    ROW(GetHumidityAlarmConfig, "cmd=getHumidityAlarmConfig", kLimitPairs, T, OUT(kDamp)),
    ROW(SetHumidityAlarmConfig, "cmd=setHumidityAlarmConfig&" + kLimitPairs, "", T, &kDamp),
    ROW(GetHumidityState, "cmd=getHumidityState", "humidity=7", T, OUT(7)),

    ROW(GetSnapConfig, "cmd=getSnapConfig", "snapPicQuality=1&saveLocation=2", T, OUT(SnapConfig{1, 2})),
    ROW(SetSnapConfig, "cmd=setSnapConfig&snapQuality=1&saveLocation=2", "", IN(SnapConfig{1, 2}), T),
    ROW(GetScheduleSnapConfig, "cmd=getScheduleSnapConfig", kSnapPairs, T, OUT(kSnaps)),
    ROW(SetScheduleSnapConfig, "cmd=setScheduleSnapConfig&" + kSnapPairs, "", &kSnaps, T),
    ROW(GetAlarmRecordConfig, "cmd=getAlarmRecordConfig", "isEnablePreRecord=1&preRecordSecs=2&alarmRecordSecs=3",
        T, OUT(AlarmRecordConfig{1, 2, 3})),
    ROW(SetAlarmRecordConfig, "cmd=setAlarmRecordConfig&isEnablePreRecord=1&preRecordSecs=2&alarmRecordSecs=3", "",
        IN(AlarmRecordConfig{1, 2, 3}), T),
    ROW(GetLocalAlarmRecordConfig, "cmd=getLocalAlarmRecordConfig", "isEnableLocalAlarmRecord=1&localAlarmRecordSecs=2",
        T, OUT(LocalAlarmRecordConfig{1, 2})),
    ROW(SetLocalAlarmRecordConfig, "cmd=setLocalAlarmRecordConfig&isEnableLocalAlarmRecord=1&localAlarmRecordSecs=2",
        "", IN(LocalAlarmRecordConfig{1, 2}), T),
    ROW(GetScheduleRecordConfig, "cmd=getScheduleRecordConfig", kRecordingPairs, T, OUT(kRecordings)),
    ROW(SetScheduleRecordConfig, "cmd=setScheduleRecordConfig&" + kRecordingPairs, "", &kRecordings, T),
    ROW(GetScheduleRecordStreamChn, "cmd=getScheduleRecordStreamChn", "chn=7", T, OUT(7)),
    ROW(SetScheduleRecordStreamChn, "cmd=setScheduleRecordStreamChn&chn=7", "", 7, T),
    ROW(GetRecordList, "cmd=getRecordList&" + kQueryPairs, kFoundPairs, &kQuery, T, OUT(kFound)),
    ROW(GetRecordList2, "cmd=getRecordList2&" + kQueryPairs, kFoundPairs, &kQuery, T, OUT(kFound)),
    ROW(ReloadRecordindex, "cmd=reloadRecordindex", "", T),
    ROW(GetRecordPath, "cmd=getRecordPath", "setResult=1&path=2&free=3&total=4", T, OUT(RecordPath{0, 2, 3, 4})),
    ROW(SetRecordPath, "cmd=setRecordPath&path=7", "setResult=1&path=2&free=3&total=4",
        T, 7, OUT(RecordPath{1, 0, 3, 4})),
    };
}
// clang-format on

} // namespace Qiv::Test
