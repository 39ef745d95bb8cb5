#include "qiv/commands/services.h"

#include "sdk/api/Call.h"

using namespace QivSdk;

int QivSdk_GetFtpConfig(QIVHANDLE handle, int timeout, FtpConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetFtpConfig, timeout, config);
}

int QivSdk_SetFtpConfig(QIVHANDLE handle, int timeout, const FtpConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetFtpConfig, timeout, config);
}

int QivSdk_TestFtpServer(QIVHANDLE handle, int timeout, const FtpConfig* config, TestFtpServer* outcome)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::TestFtpServer, timeout, config, outcome);
}

int QivSdk_GetSMTPConfig(QIVHANDLE handle, int timeout, SMTPConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetSMTPConfig, timeout, config);
}

int QivSdk_SetSMTPConfig(QIVHANDLE handle, int timeout, const SMTPConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetSMTPConfig, timeout, config);
}

int QivSdk_SmtpTest(QIVHANDLE handle, int timeout, const SMTPConfig* config, SmtpTest* outcome)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SmtpTest, timeout, config, outcome);
}

int QivSdk_GetTarvelRtmp(QIVHANDLE handle, int timeout, TarvelRtmpConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetTarvelRtmp, timeout, config);
}

int QivSdk_SetTarvelRtmp(QIVHANDLE handle, int timeout, const TarvelRtmpConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetTarvelRtmp, timeout, config);
}

int QivSdk_GetCloudConfig(QIVHANDLE handle, int timeout, CloudConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetCloudConfig, timeout, config);
}

int QivSdk_SetCloudConfig(QIVHANDLE handle, int timeout, const CloudConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetCloudConfig, timeout, config);
}

int QivSdk_SelectCloudServer(QIVHANDLE handle, int timeout, const CloudServerInfo* server)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SelectCloudServer, timeout, server);
}

int QivSdk_GetCloudToken(QIVHANDLE handle, int timeout, const CloudConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetCloudToken, timeout, config);
}

int QivSdk_GetCloudQuota(QIVHANDLE handle, int timeout, const CloudConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetCloudQuota, timeout, config);
}

int QivSdk_TestCloudServer(QIVHANDLE handle, int timeout, const CloudConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::TestCloudServer, timeout, config);
}

int QivSdk_GetPushConfig(QIVHANDLE handle, int timeout, PushConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::GetPushConfig, timeout, config);
}

int QivSdk_SetPushConfig(QIVHANDLE handle, int timeout, const PushConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::SetPushConfig, timeout, config);
}

int QivSdk_TestPushServer(QIVHANDLE handle, int timeout, const PushConfig* config)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::TestPushServer, timeout, config);
}

int QivSdk_PushOperate(QIVHANDLE handle, int timeout, const PushOperateInfo* operation)
{
    return CallCamera(__func__, handle, &CApiImplTarvel::PushOperate, timeout, operation);
}
