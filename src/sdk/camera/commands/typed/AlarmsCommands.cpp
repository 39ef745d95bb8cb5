// What raises an alarm: motion, sound, the alarm input, temperature, humidity and the camera's button.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kMotion = Fields(
    Int("isEnable", &MotionDetectConfig::isEnable),
    Int("isMovAlarmEnable", &MotionDetectConfig::isMovAlarmEnable),
    Int("isPirAlarmEnable", &MotionDetectConfig::isPirAlarmEnable),
    Int("linkage", &MotionDetectConfig::linkage),
    Int("snapInterval", &MotionDetectConfig::snapInterval),
    Int("sensitivity", &MotionDetectConfig::sensitivity),
    Int("triggerInterval", &MotionDetectConfig::triggerInterval),
    Int("schedule{0}", &MotionDetectConfig::schedule),
    Int("area{0}", &MotionDetectConfig::area));

constexpr auto kMotionAreas = Fields(
    Int("isEnable", &MotionDetectConfig1::isEnable),
    Int("linkage", &MotionDetectConfig1::linkage),
    Int("snapInterval", &MotionDetectConfig1::snapInterval),
    Int("triggerInterval", &MotionDetectConfig1::triggerInterval),
    Int("isMovAlarmEnable", &MotionDetectConfig1::isMovAlarmEnable),
    Int("isPirAlarmEnable", &MotionDetectConfig1::isPirAlarmEnable),
    Int("schedule{0}", &MotionDetectConfig1::schedule),
    InTurn(Int("x{1}", &MotionDetectConfig1::x),
           Int("y{1}", &MotionDetectConfig1::y),
           Int("width{1}", &MotionDetectConfig1::width),
           Int("height{1}", &MotionDetectConfig1::height),
           Int("sensitivity{1}", &MotionDetectConfig1::sensitivity),
           Int("valid{1}", &MotionDetectConfig1::valid)));

constexpr auto kSoundTrigger = Fields(
    Int("snapInterval", &tagAudioAlarmSetting::snapInterval),
    Int("sensitivity", &tagAudioAlarmSetting::sensitivity),
    Int("triggerInterval", &tagAudioAlarmSetting::triggerInterval),
    Int("schedule{0}", &tagAudioAlarmSetting::schedule));

constexpr auto kSoundReply = Fields(
    Int("isEnable", &tagAudioAlarmSetting::isEnable),
    Int("linkage", &tagAudioAlarmSetting::linkage),
    kSoundTrigger);

// This request has a doubled separator on the wire: "&&linkage=".
constexpr auto kSoundRequest = Fields(
    Int("isEnable", &tagAudioAlarmSetting::isEnable),
    Int("&linkage", &tagAudioAlarmSetting::linkage),
    kSoundTrigger);

constexpr auto kInput = Fields(
    Int("isEnable", &IOAlarmConfig::isEnable),
    Int("linkage", &IOAlarmConfig::linkage),
    Int("snapInterval", &IOAlarmConfig::snapInterval),
    Int("alarmLevel", &IOAlarmConfig::alarmLevel),
    Int("triggerInterval", &IOAlarmConfig::triggerInterval),
    Int("schedule{0}", &IOAlarmConfig::schedule));

constexpr auto kButton = Fields(
    Int("isEnable", &OneKeyAlarmConfig::isEnable),
    Int("alarmLinkage", &OneKeyAlarmConfig::alarmLinkage));

constexpr auto kClimate = Fields(
    Int("isEnable", &TempratureAlarmConfig::isEnable),
    Int("linkage", &TempratureAlarmConfig::linkage),
    Int("topLimit", &TempratureAlarmConfig::topLimit),
    Int("lowerLimit", &TempratureAlarmConfig::lowerLimit),
    Int("snapInterval", &TempratureAlarmConfig::snapInterval),
    Int("triggerInterval", &TempratureAlarmConfig::triggerInterval),
    Int("schedule{0}", &TempratureAlarmConfig::schedule));
// clang-format on

constexpr CgiLog kLogClearOutput{.notXml = "{} failed! l_iRet=", .unreadable = "{} pares xml failed! l_iRet="};

} // namespace

int CTypedCommands::GetMotionDetectConfig(int timeout, MotionDetectConfig* config)
{
    return Cgi("getMotionDetectConfig", kLogParseXml).Read(kMotion, config).Run(timeout);
}

int CTypedCommands::SetMotionDetectConfig(const MotionDetectConfig* config, int timeout)
{
    return Cgi("setMotionDetectConfig", kLogParseXml).Send(kMotion, config).Run(timeout);
}

int CTypedCommands::GetMotionDetectConfig1(int timeout, MotionDetectConfig1* config)
{
    return Cgi("getMotionDetectConfig1", kLogParseXml).Read(kMotionAreas, config).Run(timeout);
}

int CTypedCommands::SetMotionDetectConfig1(const MotionDetectConfig1* config, int timeout)
{
    return Cgi("setMotionDetectConfig1", kLogParseXml).Send(kMotionAreas, config).Run(timeout);
}

// ---- Sound

int CTypedCommands::GetAudioAlarmConfig(tagAudioAlarmSetting* config, int timeout)
{
    return Cgi("getAudioAlarmConfig", kLogParseXml).Read(kSoundReply, config).Run(timeout);
}

int CTypedCommands::SetAudioAlarmConfig(const tagAudioAlarmSetting* config, int timeout)
{
    return Cgi("setAudioAlarmConfig", kLogParseXml).Send(kSoundRequest, config).Run(timeout);
}

int CTypedCommands::GetPCAudioAlarmCfg(int timeout, QIV_BOOL* enable)
{
    return Cgi("getPCAudioAlarmCfg", {.unreadable = "{} parse xml failed!! ret="})
        .Read("isEnablePCAudioAlarm", enable)
        .Run(timeout);
}

int CTypedCommands::SetPCAudioAlarmCfg(QIV_BOOL enable, int timeout)
{
    return Cgi("setPCAudioAlarmCfg", kLogParseXml).Send("isEnablePCAudioAlarm", enable).Run(timeout);
}

// ---- The alarm input and output, and the button

int CTypedCommands::GetIOAlarmConfig(int timeout, IOAlarmConfig* config)
{
    return Cgi("getIOAlarmConfig", kLogParseXml).Read(kInput, config).Run(timeout);
}

int CTypedCommands::SetIOAlarmConfig(const IOAlarmConfig* config, int timeout)
{
    return Cgi("setIOAlarmConfig", {.unreadable = "{}  parse xml failed! ret="}).Send(kInput, config).Run(timeout);
}

int CTypedCommands::ClearIOAlarmOutput(int timeout)
{
    return Cgi("clearIOAlarmOutput", kLogClearOutput).Run(timeout);
}

int CTypedCommands::GetOneKeyAlarmConfig(int timeout, OneKeyAlarmConfig* config)
{
    return Cgi("getOneKeyAlarmConfig").Read(kButton, config).Run(timeout);
}

int CTypedCommands::SetOneKeyAlarmConfig(int timeout, const OneKeyAlarmConfig* config)
{
    return Cgi("setOneKeyAlarmConfig").Send(kButton, config).Run(timeout);
}

// ---- Temperature and humidity

int CTypedCommands::GetTemperatureAlarmConfig(int timeout, TempratureAlarmConfig* config)
{
    return Cgi("getTemperatureAlarmConfig").Read(kClimate, config).Run(timeout);
}

int CTypedCommands::SetTemperatureAlarmConfig(int timeout, const TempratureAlarmConfig* config)
{
    return Cgi("setTemperatureAlarmConfig").Send(kClimate, config).Run(timeout);
}

int CTypedCommands::GetTemperatureState(int timeout, int* degree)
{
    return Cgi("getTemperatureState").Read("degree", degree).Run(timeout);
}

int CTypedCommands::GetHumidityAlarmConfig(int timeout, HumidityAlarmConfig* config)
{
    return Cgi("getHumidityAlarmConfig").Read(kClimate, config).Run(timeout);
}

int CTypedCommands::SetHumidityAlarmConfig(int timeout, const HumidityAlarmConfig* config)
{
    return Cgi("setHumidityAlarmConfig", {.notSent = "{} failed!! ret="}).Send(kClimate, config).Run(timeout);
}

int CTypedCommands::GetHumidityState(int timeout, int* humidity)
{
    return Cgi("getHumidityState").Read("humidity", humidity).Run(timeout);
}

} // namespace QivSdk
