#include "qiv/commands/alarms.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetMotionDetectConfig(QIVHANDLE handle, int timeout, MotionDetectConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMotionDetectConfig, timeout, config);
}

int QivSdk_SetMotionDetectConfig(QIVHANDLE handle, const MotionDetectConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMotionDetectConfig, config, timeout);
}

int QivSdk_GetMotionDetectConfig1(QIVHANDLE handle, int timeout, MotionDetectConfig1* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetMotionDetectConfig1, timeout, config);
}

int QivSdk_SetMotionDetectConfig1(QIVHANDLE handle, const MotionDetectConfig1* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetMotionDetectConfig1, config, timeout);
}

int QivSdk_GetAudioAlarmConfig(QIVHANDLE handle, tagAudioAlarmSetting* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetAudioAlarmConfig, config, timeout);
}

int QivSdk_SetAudioAlarmConfig(QIVHANDLE handle, const tagAudioAlarmSetting* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetAudioAlarmConfig, config, timeout);
}

int QivSdk_GetPCAudioAlarmCfg(QIVHANDLE handle, int timeout, QIV_BOOL* enable)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetPCAudioAlarmCfg, timeout, enable);
}

int QivSdk_SetPCAudioAlarmCfg(QIVHANDLE handle, QIV_BOOL enable, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetPCAudioAlarmCfg, enable, timeout);
}

int QivSdk_GetIOAlarmConfig(QIVHANDLE handle, int timeout, IOAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetIOAlarmConfig, timeout, config);
}

int QivSdk_SetIOAlarmConfig(QIVHANDLE handle, const IOAlarmConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetIOAlarmConfig, config, timeout);
}

int QivSdk_ClearIOAlarmOutput(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ClearIOAlarmOutput, timeout);
}

int QivSdk_GetOneKeyAlarmConfig(QIVHANDLE handle, int timeout, OneKeyAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetOneKeyAlarmConfig, timeout, config);
}

int QivSdk_SetOneKeyAlarmConfig(QIVHANDLE handle, int timeout, const OneKeyAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetOneKeyAlarmConfig, timeout, config);
}

int QivSdk_GetTemperatureAlarmConfig(QIVHANDLE handle, int timeout, TempratureAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetTemperatureAlarmConfig, timeout, config);
}

int QivSdk_SetTemperatureAlarmConfig(QIVHANDLE handle, int timeout, const TempratureAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetTemperatureAlarmConfig, timeout, config);
}

int QivSdk_GetTemperatureState(QIVHANDLE handle, int timeout, int* degree)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetTemperatureState, timeout, degree);
}

int QivSdk_GetHumidityAlarmConfig(QIVHANDLE handle, int timeout, HumidityAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetHumidityAlarmConfig, timeout, config);
}

int QivSdk_SetHumidityAlarmConfig(QIVHANDLE handle, int timeout, const HumidityAlarmConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetHumidityAlarmConfig, timeout, config);
}

int QivSdk_GetHumidityState(QIVHANDLE handle, int timeout, int* humidity)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetHumidityState, timeout, humidity);
}
