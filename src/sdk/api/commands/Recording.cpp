#include "qiv/commands/recording.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetSnapConfig(QIVHANDLE handle, int timeout, SnapConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSnapConfig, timeout, config);
}

int QivSdk_SetSnapConfig(QIVHANDLE handle, const SnapConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSnapConfig, config, timeout);
}

int QivSdk_GetScheduleSnapConfig(QIVHANDLE handle, int timeout, ScheduleSnapConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetScheduleSnapConfig, timeout, config);
}

int QivSdk_SetScheduleSnapConfig(QIVHANDLE handle, const ScheduleSnapConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetScheduleSnapConfig, config, timeout);
}

int QivSdk_GetAlarmRecordConfig(QIVHANDLE handle, int timeout, AlarmRecordConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetAlarmRecordConfig, timeout, config);
}

int QivSdk_SetAlarmRecordConfig(QIVHANDLE handle, const AlarmRecordConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetAlarmRecordConfig, config, timeout);
}

int QivSdk_GetLocalAlarmRecordConfig(QIVHANDLE handle, int timeout, LocalAlarmRecordConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetLocalAlarmRecordConfig, timeout, config);
}

int QivSdk_SetLocalAlarmRecordConfig(QIVHANDLE handle, const LocalAlarmRecordConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetLocalAlarmRecordConfig, config, timeout);
}

int QivSdk_GetScheduleRecordConfig(QIVHANDLE handle, int timeout, ScheduleRecordConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetScheduleRecordConfig, timeout, config);
}

int QivSdk_SetScheduleRecordConfig(QIVHANDLE handle, const ScheduleRecordConfig* config, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetScheduleRecordConfig, config, timeout);
}

int QivSdk_GetScheduleRecordStreamChn(QIVHANDLE handle, int timeout, QIV_BOOL* chn)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetScheduleRecordStreamChn, timeout, chn);
}

int QivSdk_SetScheduleRecordStreamChn(QIVHANDLE handle, QIV_BOOL chn, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetScheduleRecordStreamChn, chn, timeout);
}

int QivSdk_GetRecordList(QIVHANDLE handle, const SearchRecordPara* query, int timeout, RecordList* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetRecordList, query, timeout, list);
}

int QivSdk_GetRecordList2(QIVHANDLE handle, const SearchRecordPara* query, int timeout, RecordList* list)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetRecordList2, query, timeout, list);
}

int QivSdk_ReloadRecordindex(QIVHANDLE handle, int timeout)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::ReloadRecordindex, timeout);
}

int QivSdk_GetRecordPath(QIVHANDLE handle, int timeout, RecordPath* state)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetRecordPath, timeout, state);
}

int QivSdk_SetRecordPath(QIVHANDLE handle, int timeout, int path, RecordPath* state)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetRecordPath, timeout, path, state);
}
