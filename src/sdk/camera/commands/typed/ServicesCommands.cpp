// The servers that a camera sends to: FTP, mail, RTMP, cloud storage and push.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kFtpServer = Fields(
    Text("ftpAddr", &FtpConfig::ftpAddr),
    Int("ftpPort", &FtpConfig::ftpPort),
    Int("mode", &FtpConfig::mode));

constexpr auto kFtp = Fields(
    kFtpServer,
    Text("userName", &FtpConfig::userName),
    Text("password", &FtpConfig::password));

constexpr auto kFtpTest = Fields(
    kFtpServer,
    Text("fptUserName", &FtpConfig::userName),
    Text("ftpPassword", &FtpConfig::password));

constexpr auto kFtpOutcome = Int("testResult", &TestFtpServer::testResult);

constexpr auto kMailSender = Fields(
    Text("user", &SMTPConfig::user),
    Text("password", &SMTPConfig::password),
    Text("sender", &SMTPConfig::sender));

constexpr auto kMail = Fields(
    Int("isEnable", &SMTPConfig::isEnable),
    Text("server", &SMTPConfig::server),
    Int("port", &SMTPConfig::port),
    Int("isNeedAuth", &SMTPConfig::isNeedAuth),
    kMailSender,
    Text("reciever", &SMTPConfig::reciever),
    Int("tls", &SMTPConfig::tls));

constexpr auto kMailTest = Fields(
    Text("smtpServer", &SMTPConfig::server),
    Int("port", &SMTPConfig::port),
    Int("tls", &SMTPConfig::tls),
    Int("isNeedAuth", &SMTPConfig::isNeedAuth),
    kMailSender);

constexpr auto kMailOutcome = Int("testResult", &SmtpTest::testResult);

constexpr auto kRtmp = Fields(
    Int("isEnable", &TarvelRtmpConfig::isEnable),
    Int("iProperty", &TarvelRtmpConfig::iProperty),
    Int("isEnableAudio", &TarvelRtmpConfig::isEnableAudio),
    Int("isMainStream", &TarvelRtmpConfig::isMainStream),
    Text("szStreamId", &TarvelRtmpConfig::szStreamId),
    Text("szPublishToken", &TarvelRtmpConfig::szPublishToken),
    Text("szGuid", &TarvelRtmpConfig::szGuid),
    Text("szDevId", &TarvelRtmpConfig::szDevId),
    Text("szAccessToken", &TarvelRtmpConfig::szAccessToken));

constexpr auto kRtmpReply = Fields(
    kRtmp,
    Text("szRefreshToken", &TarvelRtmpConfig::szRefreshToken));

constexpr auto kRtmpRequest = Fields(
    kRtmp,
    Text("szPortal", &TarvelRtmpConfig::szRefreshToken));

constexpr auto kCloudReply = Fields(
    Int("isEnable", &CloudConfig::isEnable),
    Text("statusMsg", &CloudConfig::statusMsg),
    Int("cloudServer", &CloudConfig::cloudServer),
    Text("authAddr", &CloudConfig::authAddr),
    Text("code", &CloudConfig::code),
    Text("accessToken", &CloudConfig::accessToken),
    Int("quota", &CloudConfig::quota),
    Int("used", &CloudConfig::used));

constexpr auto kCloudRequest = Fields(
    Int("isEnable", &CloudConfig::isEnable),
    Int("cloudServer", &CloudConfig::cloudServer),
    Text("code", &CloudConfig::code));

constexpr auto kCloudServer = Fields(
    Int("isEnable", &CloudServerInfo::isEnable),
    Int("cloudServer", &CloudServerInfo::cloudServer));

constexpr auto kPushRequest = Fields(
    Int("isEnable", &PushConfig::isEnable),
    Int("pushServer", &PushConfig::pushServer));

constexpr auto kPushReply = Fields(
    kPushRequest,
    Int("statusMsg", &PushConfig::statusMsg));

constexpr auto kPushOperation = Fields(
    Int("cmd_type", &PushOperateInfo::cmd_type),
    Int("device_type", &PushOperateInfo::device_type),
    Int("channel_id", &PushOperateInfo::channel_id),
    Int("user_id", &PushOperateInfo::user_id));
// clang-format on

} // namespace

int CTypedCommands::GetFtpConfig(int timeout, FtpConfig* config)
{
    return Cgi("getFtpConfig", kLogRefusalAsIRet).Read(kFtp, config).Run(timeout);
}

int CTypedCommands::SetFtpConfig(int timeout, const FtpConfig* config)
{
    return Cgi("setFtpConfig", kLogRefusal).Send(kFtp, config).Run(timeout);
}

int CTypedCommands::TestFtpServer(int timeout, const FtpConfig* config, ::TestFtpServer* outcome)
{
    return Cgi("testFtpServer", kLogRefusal).Send(kFtpTest, config).Read(kFtpOutcome, outcome).Run(timeout);
}

// ---- Mail

int CTypedCommands::GetSMTPConfig(int timeout, SMTPConfig* config)
{
    return Cgi("getSMTPConfig", kLogRefusal).Read(kMail, config).Run(timeout);
}

int CTypedCommands::SetSMTPConfig(int timeout, const SMTPConfig* config)
{
    return Cgi("setSMTPConfig", kLogRefusal)
        .Send(kMail, config)
        .Announce("CTarvelProtocolIdLink::SetSMTPConfig")
        .Run(timeout);
}

int CTypedCommands::SmtpTest(int timeout, const SMTPConfig* config, ::SmtpTest* outcome)
{
    return Cgi("smtpTest", kLogRefusal).Send(kMailTest, config).Read(kMailOutcome, outcome).Run(timeout);
}

// ---- RTMP publishing

int CTypedCommands::GetTarvelRtmp(int timeout, TarvelRtmpConfig* config)
{
    return Cgi("getTarvelRtmp", kLogRefusal).Read(kRtmpReply, config).Run(timeout);
}

int CTypedCommands::SetTarvelRtmp(int timeout, const TarvelRtmpConfig* config)
{
    return Cgi("setTarvelRtmp", kLogRefusal).Send(kRtmpRequest, config).Run(timeout);
}

// ---- Cloud storage

int CTypedCommands::GetCloudConfig(int timeout, CloudConfig* config)
{
    return Cgi("getCloudConfig").Read(kCloudReply, config).Run(timeout);
}

int CTypedCommands::SetCloudConfig(int timeout, const CloudConfig* config)
{
    return Cgi("setCloudConfig").Send(kCloudRequest, config).Run(timeout);
}

int CTypedCommands::SelectCloudServer(int timeout, const CloudServerInfo* server)
{
    return Cgi("selectCloudServer").Send(kCloudServer, server).Run(timeout);
}

int CTypedCommands::GetCloudToken(int timeout, const CloudConfig* config)
{
    return Cgi("getCloudToken").Send(kCloudRequest, config).Run(timeout);
}

int CTypedCommands::GetCloudQuota(int timeout, const CloudConfig* config)
{
    return Cgi("getCloudQuota").Send(kCloudRequest, config).Run(timeout);
}

int CTypedCommands::TestCloudServer(int timeout, const CloudConfig* config)
{
    return Cgi("testCloudServer").Send(kCloudRequest, config).Run(timeout);
}

// ---- Push notifications

int CTypedCommands::GetPushConfig(int timeout, PushConfig* config)
{
    return Cgi("getPushConfig").Read(kPushReply, config).Run(timeout);
}

int CTypedCommands::SetPushConfig(int timeout, const PushConfig* config)
{
    return Cgi("setPushConfig").Send(kPushRequest, config).Run(timeout);
}

int CTypedCommands::TestPushServer(int timeout, const PushConfig* config)
{
    return Cgi("testPushServer", kLogRefusal).Send(kPushRequest, config).Run(timeout);
}

int CTypedCommands::PushOperate(int timeout, const PushOperateInfo* operation)
{
    return Cgi("pushOperate", kLogRefusal).Send(kPushOperation, operation).Run(timeout);
}

} // namespace QivSdk
