// Logging in and out.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "base/SdkText.h"
#include "base/Text.h"
#include "sdk/camera/protocol/CTarvelProtocol.h"
#include "sdk/net/CQivParseXml.h"

namespace QivSdk {

using namespace Protocol;

namespace {

constexpr int kCredentialCheckTicks = 500;

bool IsRefusal(QIVHANDLE_STATE state)
{
    return state == QIVSTATE_REFUSED || state == QIVSTATE_WRONG_CREDENTIALS || state == QIVSTATE_TOO_MANY_USERS;
}

QIVHANDLE_STATE StateAfterRefusal(int result)
{
    return result == QIVCMDRET_DEV_REFUSED_2   ? QIVSTATE_WRONG_CREDENTIALS
           : result == QIVCMDRET_DEV_REFUSED_3 ? QIVSTATE_TOO_MANY_USERS
                                               : QIVSTATE_REFUSED;
}

std::string Encoded(const char* text)
{
    return URL_Encode(Qiv::TextOf(text));
}

} // namespace

int CApiImplTarvel::Login(int* usrRight, int timeout, const std::stop_token& cancel)
{
    CRequest request(m_coreMgr[kControlChannel], timeout);
    if (const int result = Reserve(request, kLoginRequest, "Login"))
        return result;
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;

    if (!IsRefusal(m_nLoginState))
        m_nLoginState = QIVSTATE_CONNECTING;
    m_bIsMainStream = m_usrInfo.Get().streamType == QIVSTREAM_MAIN;
    protocol->StartWork();

    const std::stop_callback onCancel(cancel, [this] { m_coreMgr[kControlChannel].CancelAll(); });
    if (const int result = AwaitSessionReply(request)) {
        QIV_LOG_INFO("m_pTarvel->StartWork() failed after Logout()");
        FailLogin(*protocol, result, QIVSTATE_LOGGED_OUT);
        return result;
    }

    const auto answer = Qiv::CByteReader(Qiv::AsBytes(request.Reply())).Record<tagLoginRst>();
    if (usrRight)
        *usrRight = answer.usrRight;
    if (answer.rst == QIVCMDRET_OK) {
        m_nLoginState = QIVSTATE_ONLINE;
        if (!protocol->IsLoggedIn()) // lost already, while the state did not say online yet
            LeaveOnlineState();
        return QIVCMDRET_OK;
    }

    QIV_LOG_ERROR("Login failed!!pLoginRst->rst = %d", answer.rst);
    const bool lacksReason = answer.rst == QIVCMDRET_DEV_REFUSED_11 && answer.isFromLoginFrame;
    const int result = lacksReason ? AskRefusalReason(timeout) : answer.rst;
    QIV_LOG_INFO("login failed! call logout");
    FailLogin(*protocol, result, StateAfterRefusal(result));
    return result;
}

int CApiImplTarvel::AskRefusalReason(int timeout)
{
    const tagUsrInfo info = m_usrInfo.Get();
    LogInResult reply{};
    const bool wasRead = LogInCGI(timeout, info.usr, info.pwd, nullptr, &reply) == QIVCMDRET_OK;
    const int reason = LoginResultParse(reply.logInResult);
    return wasRead && reason != QIVCMDRET_OK ? reason : QIVCMDRET_DEV_REFUSED_11;
}

// The result goes into the init block, where the connection events read it.
void CApiImplTarvel::FailLogin(Tarvel& protocol, int result, QIVHANDLE_STATE state)
{
    Logout();
    protocol.State().SetLoginResult(result);
    m_nLoginState = state;
}

int CApiImplTarvel::Logout()
{
    QIV_LOG_INFO("logout begin");
    if (const auto protocol = GetProtocol()) {
        protocol->QuitP2P();
        QIV_LOG_INFO("m_pTarvel->QuitP2P() OK!");
        protocol->StopWork();
    }
    // Nothing more can be sent, so after this no request is left that could take a reply of the next session.
    for (CCoreManager& manager : m_coreMgr) {
        manager.CancelAll();
        manager.Reset();
    }
    m_nTimeoutsInARow = 0;
    m_nLoginState = QIVSTATE_LOGGED_OUT;
    QIV_LOG_INFO("logout complete");
    return QIVCMDRET_OK;
}

void CApiImplTarvel::LeaveOnlineState()
{
    QIVHANDLE_STATE online = QIVSTATE_ONLINE;
    m_nLoginState.compare_exchange_strong(online, QIVSTATE_CONNECTING);
}

void CApiImplTarvel::Reconnect()
{
    LeaveOnlineState();
    if (m_stateCallback)
        m_stateCallback(kForcedReconnect);
}

int CApiImplTarvel::GetHandleState(DISPATCHER caller, int* usrRight)
{
    if (const auto protocol = GetProtocol(); protocol && usrRight)
        *usrRight = protocol->State().UsrRight();

    const QIVHANDLE_STATE state = m_nLoginState;
    if (state == QIVSTATE_ONLINE && caller == kDispatcherApp)
        PostCurrentSettings();
    return state;
}

int CApiImplTarvel::LogInCGI(int timeout, const char* usrName, const char* pwd, const char* /*groupId*/,
                             LogInResult* result)
{
    if (!usrName || !pwd || !result)
        return QIVCMDRET_ARGS_ERROR;
    const CgiCommand command{.name = "LogInCGI",
                             .text = WithGroupId("cmd=logIn&usrName=" + Encoded(usrName) + "&pwd=" + Encoded(pwd)),
                             .mapResult = LoginResultParse};
    return RunCgi(command, timeout, [result](const CQivParseXml& reply) {
        *result = {atoi(reply.GetValueByName("logInResult").c_str()), atoi(reply.GetValueByName("privilege").c_str())};
    });
}

int CApiImplTarvel::LogOutCGI(int timeout, const char* usrName, const char* /*groupId*/)
{
    if (!usrName)
        return QIVCMDRET_ARGS_ERROR;
    return RunCgi({"LogOutCGI", WithGroupId("cmd=logOut&usrName=" + Encoded(usrName))}, timeout);
}

int CApiImplTarvel::UsrBeatHeart(int timeout, const char* usrName, const char* remoteIp, const char* /*groupId*/)
{
    if (!usrName || !remoteIp)
        return QIVCMDRET_ARGS_ERROR;
    const std::string text = "cmd=usrBeatHeart&usrName=" + Encoded(usrName) + "&remoteIp=" + Encoded(remoteIp);
    return RunCgi({"UsrBeatHeart", WithGroupId(text)}, timeout);
}

std::string CApiImplTarvel::WithGroupId(const std::string& text) const
{
    const auto protocol = GetProtocol();
    return text + "&groupId=" + std::to_string(protocol ? protocol->GroupId() : 0);
}

bool CApiImplTarvel::AreCredentialsRefused()
{
    char name[QIV_TEXT_SIZE];
    return GetDevName(kCredentialCheckTicks, name) == QIVCMDRET_DEV_REFUSED_2;
}

bool CApiImplTarvel::HasFallenBack() const
{
    const auto protocol = GetProtocol();
    return protocol && protocol->HasFallenBack();
}

bool CApiImplTarvel::WasAnswered() const
{
    const auto protocol = GetProtocol();
    return protocol && protocol->WasAnswered();
}

int CApiImplTarvel::GetInfo4APP(_INFO_4_APP_* info)
{
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    return info ? protocol->GetInfo4APP(info) : QIVCMDRET_ARGS_ERROR;
}

int CApiImplTarvel::GetP2PMode(p2pMode* mode)
{
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    return mode ? protocol->GetP2PMode(mode) : QIVCMDRET_ARGS_ERROR;
}

} // namespace QivSdk
