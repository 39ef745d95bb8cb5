// Logging in and out, and the messages that describe the camera.
#include "base/QueryString.h"
#include "base/Text.h"
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "platform/QKInputAudio.h"
#include "platform/SystemLog.h"
#include "sdk/api/Wait.h"
#include "sdk/net/ConnectionReport.h"

#include <cstdlib>

using Qiv::Response;
using Qiv::Session;
using Qiv::Severity;
using Qiv::SystemLog;

namespace {

constexpr int kDefaultTimeout = 3000;
constexpr int kReplacedDeviceTimeout = 100; // the camera before must not hold a new login up
constexpr int kProductInfoSize = 2048;
constexpr uint32_t kLoginAgain = 30021; // the control id of the page's command 20020

struct tagLoginMsg {
    explicit tagLoginMsg(const Qiv::CPageObject& from)
        : ip(from.Text("ip")), usr(from.Text("usr")), pwd(from.Text("pwd")), ddns(from.Text("ddns")),
          webPort(from.UInt("webPort")), mediaPort(from.UInt("mediaPort")), ddnsMediaPort(from.UInt("ddnsMedia")),
          connectType(from.UInt("connectType")), ipcType(from.UInt("ipcType")), streamType(from.UInt("streamType")),
          timeout(from.Int("timeout") != 0 ? from.Int("timeout") : kDefaultTimeout)
    {}

    // A text that had to be cut would name another host or account.
    bool Fits() const
    {
        const auto fits = [](const std::string& text, size_t field) {
            return text.size() < field && text.find('\0') == std::string::npos;
        };
        return fits(ip, 64) && fits(usr, 128) && fits(pwd, 128) && fits(ddns, 128);
    }

    // Where the login goes, for the log.
    std::string Address() const { return Qiv::Format("%s:%u", ip.c_str(), mediaPort != 0 ? mediaPort : webPort); }

    QIVHANDLE CreateDevice() const
    {
        return QivSdk_Create3(ip.c_str(), ddns.c_str(), "", usr.c_str(), pwd.c_str(), webPort, mediaPort, 0,
                              ddnsMediaPort, "", ipcType, connectType, streamType);
    }

    std::string ip, usr, pwd, ddns;
    uint32_t webPort, mediaPort, ddnsMediaPort, connectType, ipcType, streamType;
    int32_t timeout;
};

int LoginResultCovert(int sdkResult)
{
    switch (sdkResult) {
    case QIVCMDRET_OK:
        return 0;
    case QIVCMDRET_DEV_REFUSED_2:
        return -5;
    case QIVCMDRET_DEV_REFUSED_3:
        return -2;
    case QIVCMDRET_ARGS_ERROR:
        return -1;
    case QIVCMDRET_DEV_REFUSED_11:
        return -7;
    default:
        return -3;
    }
}

// Why a login failed, in words for whoever reads the log. `answered`: some host took the connection.
std::string FailureText(int sdkResult, bool answered, const std::string& address)
{
    switch (sdkResult) {
    case QIVCMDRET_DEV_REFUSED_2:
        return address + " refused the login: wrong user name or password";
    case QIVCMDRET_DEV_REFUSED_3:
        return address + " refused the login: too many users are logged in";
    case QIVCMDRET_DEV_REFUSED_11:
        return address + " refused the login";
    case QIVCMDRET_ARGS_ERROR:
        return "The login was not tried: its host, user name or password is too long, or holds a NUL";
    default:
        if (answered)
            return address + " answered, but took no login: it is no camera that this system can speak to";
        if (sdkResult == QIVCMDRET_NOT_SENT)
            return "Nothing answered at " + address +
                   ": the login is tried again, with growing pauses, until a host does";
        return Qiv::Format("The login to %s failed with %d", address.c_str(), sdkResult);
    }
}

std::string LoginResultText(int code, int privilege)
{
    return Qiv::Format(
        "<CGI_Result><result>0</result><logInResult>%d</logInResult><privilege>%s</privilege></CGI_Result>", code,
        code == 0 ? std::to_string(privilege).c_str() : "");
}

// The number that follows a tag; nothing when the tag is missing.
std::optional<long> NumberAfter(const std::string& text, std::string_view tag)
{
    const size_t at = text.find(tag);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtol(text.c_str() + at + tag.size(), nullptr, 10);
}

bool HasAudio(const std::string& productInfo)
{
    return productInfo.find("</audioFlag>") != std::string::npos && NumberAfter(productInfo, "<audioFlag>") > 0;
}

int QueryProductInfo(QIVHANDLE device, int timeout, std::string& text)
{
    char reply[kProductInfoSize] = {};
    int length = sizeof reply;
    const int result = QivSdk_CallCGIRaw(device, "cmd=getProductAllInfo&", reply, &length, timeout);
    text = result == QIVCMDRET_OK ? Qiv::FieldText(reply) : "";
    return result;
}

std::string StreamParamsText(const tagIpcProfileMsg& profile)
{
    std::string text;
    for (const QIVSTREAM_PARAM& param : profile.streamParams)
        text += Qiv::Format("%d, %d, %d, %d, %d, ", param.resolution, param.bitRate, param.frameRate, param.gop,
                            param.isVbr);
    return text;
}

} // namespace

// The SDK's results of a login's three steps.
struct CCoreWorker::LoginOutcome {
    int login = QIVCMDRET_ARGS_ERROR;
    int product = QIVCMDRET_FAILED;
    int profile = QIVCMDRET_FAILED;
    int privilege = 0;
    bool hasAudio = false;
    bool answered = false; // some host took the connection

    int PageCode() const { return LoginResultCovert(login); }
    bool Complete() const { return login == QIVCMDRET_OK && product == QIVCMDRET_OK && profile == QIVCMDRET_OK; }

    std::string Summary() const
    {
        return Qiv::Format("Login ret = %d retcovert=%d cgiret = %d profileret=%d hasAudio=%d", login, PageCode(),
                           product, profile, hasAudio);
    }
};

void CCoreWorker::DoCmdLogin(const tagCTRLMSG& command)
{
    std::lock_guard gate(m_loginGate);
    SystemLog(Severity::Warning, "------------------: %s", "WSLOGIN");
    CORE_LOG("DoCmdLogin");
    const LoginOutcome outcome = LogIn(command);
    Qiv::NSLog("------------------: %s  :   %d  :  m_iServiceType:%u", __func__, __LINE__, m_spare.iServiceType.load());
    SystemLog(Severity::Warning, "%s", outcome.Summary().c_str());
    Qiv::NSLog("------------------: %s  :   %d  :  %s", __func__, __LINE__, outcome.Summary().c_str());

    if (outcome.login != QIVCMDRET_OK)
        CORE_LOG("%s", FailureText(outcome.login, outcome.answered, tagLoginMsg(command.arguments).Address()).c_str());
    m_page.Reply(Response::CmdLogin, {{"result", outcome.PageCode()}});
    if (outcome.Complete()) {
        ResponseProductInfo();
        ResponseMsgInitInfo();
    }
}

void CCoreWorker::DoCmdLoginAgain(const tagCTRLMSG& command)
{
    std::lock_guard gate(m_loginGate);
    CORE_LOG("DoCmdLoginAgain");
    CORE_LOG("login again begin");
    const LoginOutcome outcome = LogIn(command);
    CORE_LOG("login again end %d", outcome.login);
    SystemLog(Severity::Warning, "%s Privilege=%d", outcome.Summary().c_str(), outcome.privilege);
    if (outcome.login != QIVCMDRET_OK)
        CORE_LOG("%s", FailureText(outcome.login, outcome.answered, tagLoginMsg(command.arguments).Address()).c_str());

    if (outcome.Complete()) {
        ResponseProductInfo();
        ResponseMsgInitInfo();
    }
    m_page.Reply(Response::CmdLoginAgain, {{"result", outcome.PageCode()}});
}

void CCoreWorker::DoCmdLogout(const tagCTRLMSG& command)
{
    std::lock_guard gate(m_loginGate);
    CORE_LOG("DoCmdLogout");
    DropDevice(command.arguments.Int("timeout"));
    m_session.Update([](Session& session) { session.loginResult.clear(); });
}

// Replaces the device by the one that the command names, logs in and brings the session up to date.
CCoreWorker::LoginOutcome CCoreWorker::LogIn(const tagCTRLMSG& command)
{
    const tagLoginMsg login(command.arguments);
    m_spare.iServiceType = command.arguments.UInt("serviceType");
    SystemLog(Severity::Warning, "m_iServiceType:%u", m_spare.iServiceType.load());

    DropDevice(kReplacedDeviceTimeout);
    LoginOutcome outcome;
    if (login.Fits()) {
        const uint64_t answeredBefore = QivSdk::ConnectionsMade();
        const QIVHANDLE device = login.CreateDevice();
        m_device.Replace(device);
        outcome.login = QivSdk_Login(device, &outcome.privilege, login.timeout);
        outcome.answered = QivSdk::ConnectionsMade() != answeredBefore;
        // The page may name any host. One that answered and did not take the login gets nothing more from the page:
        // its commands meet no device, as they do before any login. Where nothing answered, as while a camera
        // starts, the SDK goes on logging in, and the page's commands reach the camera once it has taken a login. A
        // host that answers one of those tries and does not take it ends them, as it would have ended this login.
        if (outcome.login == QIVCMDRET_NOT_SENT && !outcome.answered) {
            m_device.Withhold();
            m_heldLogin = command;
            QivSdk::KeepLoggingIn(device, login.timeout);
        } else if (outcome.login != QIVCMDRET_OK) {
            m_device.Replace(0);
        }
    }
    ReadCamera(command, outcome);
    return outcome;
}

// After the SDK's login: asks the camera what it is, and keeps that in the session.
void CCoreWorker::ReadCamera(const tagCTRLMSG& command, LoginOutcome& outcome)
{
    const tagLoginMsg login(command.arguments);
    std::string productInfo;
    if (outcome.login == QIVCMDRET_OK) {
        QIVHANDLE_STATE state = 0;
        QivSdk_CheckHandle(m_device.Handle(), &state);
        outcome.product = QueryProductInfo(m_device.Handle(), login.timeout, productInfo);
        outcome.hasAudio = HasAudio(productInfo);
    }
    tagIpcProfileMsg profile{};
    outcome.profile = QivSdk_GetIPCProfile(m_device.Handle(), &profile);

    m_session.Update([&](Session& session) {
        session.loginResult = LoginResultText(outcome.PageCode(), outcome.privilege);
        session.devId = Qiv::FieldText(profile.devId);
        if (outcome.login != QIVCMDRET_OK)
            return;
        session.ip = login.ip;
        session.webPort = login.webPort;
        session.usr = login.usr;
        session.pwd = login.pwd;
        session.suppliedBy = command.sender;
        session.privilege = outcome.privilege;
        session.hasAudio = outcome.hasAudio;
        session.productInfo = productInfo;
        session.profile = profile;
    });
}

// On the event thread, after each of the SDK's logins: a withheld device that is now online is given out, with the
// messages that a login of the page's own brings, and then the events that its session brought meanwhile. Those of a
// session that is down again by now are dropped: the next one brings its own. One whose tries met a host that did not
// take the login is dropped, and the page is answered as that login would have been answered.
void CCoreWorker::AdmitHeldDevice()
{
    if (!m_heldLogin)
        return;
    const QIVHANDLE device = m_device.Watch().handle;
    if (const auto result = QivSdk::LoginGivenUp(device))
        return FailHeldLogin(*result);
    LoginOutcome outcome;
    const std::vector<QIVEVET_DATA> events = std::exchange(m_heldEvents, {});
    if (QivSdk_GetHandleState(device, &outcome.privilege) != QIVSTATE_ONLINE || !m_device.Admit(device))
        return;
    const tagCTRLMSG command = *std::exchange(m_heldLogin, std::nullopt);
    CORE_LOG("the camera took the login at last");
    outcome.login = QIVCMDRET_OK;
    ReadCamera(command, outcome);
    SystemLog(Severity::Warning, "%s", outcome.Summary().c_str());
    if (outcome.Complete()) {
        ResponseProductInfo();
        ResponseMsgInitInfo();
    }
    for (const QIVEVET_DATA& event : events)
        Dispatch(event);
}

void CCoreWorker::FailHeldLogin(int result)
{
    const tagCTRLMSG command = *std::exchange(m_heldLogin, std::nullopt);
    m_heldEvents.clear();
    m_device.Replace(0);
    LoginOutcome outcome;
    outcome.login = result;
    CORE_LOG("%s", FailureText(result, true, tagLoginMsg(command.arguments).Address()).c_str());
    SystemLog(Severity::Warning, "%s", outcome.Summary().c_str());
    m_session.Update([&](Session& session) { session.loginResult = LoginResultText(outcome.PageCode(), 0); });
    m_page.Reply(command.id == kLoginAgain ? Response::CmdLoginAgain : Response::CmdLogin,
                 {{"result", outcome.PageCode()}});
}

// Ends all that runs on the device, logs out and releases it.
void CCoreWorker::DropDevice(int timeout)
{
    QKInputAudio::shareInstance().ReleaseAudio();
    m_recording.Stop();
    QivSdk_Logout(m_device.Handle(), timeout);
    m_device.Replace(0);
    m_heldLogin.reset();
    m_heldEvents.clear();
    m_session.Update([](Session& session) { session.videoOpen = false; });
    m_bEnableTalk = m_bEnableAudio = false;
}

void CCoreWorker::ResponseProductInfo() const
{
    const std::string text = m_session.Get().productInfo;
    if (const auto brand = NumberAfter(text, "<reserveFlag1>")) {
        GenBrandInfo(static_cast<int>(*brand));
        CORE_LOG("brand info:%li", *brand);
    }
    m_page.Reply(Response::ProductInfo, {{"response", text}});
}

void CCoreWorker::ResponseMsgInitInfo() const
{
    const Session session = m_session.Get();
    const tagIpcProfileMsg& profile = session.profile;
    m_page.Reply(Response::MsgInitInfo, {
                                            {"result", 0},
                                            {"recordState", RecordState(profile.recordState)},
                                            {"isMute", profile.isMute},
                                            {"volume", profile.volume},
                                            {"ledState", profile.ledState},
                                            {"presetPointCnt", profile.presetPointCnt},
                                            {"presetPointList", session.presetPoints},
                                            {"cruiseMapCnt", profile.cruiseMapCnt},
                                            {"cruiseMap", session.cruiseMaps},
                                            {"cruCruiseMap", std::string(Qiv::FieldText(profile.curCruiseMap))},
                                            {"mainStreamType", profile.mainStreamType},
                                            {"subStreamType", profile.subStreamType},
                                            {"streamParams", StreamParamsText(profile)},
                                            {"brightness", profile.brightness},
                                            {"contrast", profile.contrast},
                                            {"hue", profile.hue},
                                            {"saturation", profile.saturation},
                                            {"sharpness", profile.sharpness},
                                            {"isMirror", profile.isMirror},
                                            {"isFlip", profile.isFlip},
                                            {"isAlarming", profile.isAlarming},
                                            {"alarmType", profile.alarmType},
                                            {"pwrFreq", profile.pwrFreq},
                                            {"infraLedMode", profile.infraLedMode},
                                            {"infraLedState", profile.infraLedState},
                                            {"usrPrivilege", session.privilege},
                                            {"rtmpPort", m_iRtmpPort},
                                            {"livePort", m_iLivePort},
                                        });
}

// Whether the camera records by itself, as it last said.
int CCoreWorker::RecordState(int fallback) const
{
    tagIpcProfileMsg profile{};
    return QivSdk_GetIPCProfile(m_device.Handle(), &profile) == QIVCMDRET_OK ? profile.recordState : fallback;
}
