// The pattern of every request: reserve a place in the order of replies, send, wait, read.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "sdk/camera/protocol/CTarvelProtocol.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace QivSdk {

using namespace Protocol;

namespace {

// One reply may merely be late. After two, one was probably lost, and then no later reply finds its request.
constexpr int kTimeoutsBeforeReconnect = 2;

bool HasControlCharacter(std::string_view text)
{
    return std::ranges::any_of(text, [](unsigned char c) { return iscntrl(c) != 0; });
}

} // namespace

int CApiImplTarvel::RunCgi(const CgiCommand& command, int timeout, const ReplyReader& read)
{
    std::string reply;
    const int result = ExchangeCgi(command, timeout, reply);
    return result != QIVCMDRET_OK || !command.awaitsReply ? result : command.ReadReply(reply, read);
}

// In the order that callers may see: a refused text, then the wait for the channel, then the protocol object.
int CApiImplTarvel::ExchangeCgi(const CgiCommand& command, int timeout, std::string& reply)
{
    if (HasControlCharacter(command.text) || HasControlCharacter(command.inChannelText))
        return command.Log(command.log.notSent, QIVCMDRET_ARGS_ERROR);

    // The session's record tells the road, with or without a protocol object.
    std::optional<CRequest> request;
    if (m_usrInfo.Get().connectType == static_cast<int>(CgiRoad::InChannel)) {
        request.emplace(m_coreMgr[kControlChannel], timeout);
        if (const int result = Reserve(*request, kCgiRequest, command.name, command.where))
            return result;
    }
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    if (command.announcement)
        QIV_LOG_AT(kLogInfo, command.where, "%s", command.announcement);
    if (!request)
        return command.Log(command.log.notSent, protocol->SendCgi(CgiRoad::Http, command.text, timeout, reply));
    return SendInChannel(*protocol, command, timeout, *request, reply);
}

int CApiImplTarvel::ExchangeInChannel(Tarvel& protocol, const CgiCommand& command, int timeout, std::string& reply)
{
    CRequest request(m_coreMgr[kControlChannel], timeout);
    if (const int result = Reserve(request, kCgiRequest, command.name, command.where))
        return result;
    return SendInChannel(protocol, command, timeout, request, reply);
}

int CApiImplTarvel::SendInChannel(Tarvel& protocol, const CgiCommand& command, int timeout, CRequest& request,
                                  std::string& reply)
{
    const std::string& text = command.inChannelText.empty() ? command.text : command.inChannelText;
    if (const int result = command.Log(command.log.notSent, protocol.SendCgi(CgiRoad::InChannel, text, timeout, reply)))
        return result;
    if (!command.awaitsReply) {
        request.IgnoreResult();
        return QIVCMDRET_OK;
    }
    const int result = AwaitCommandReply(request, command.where);
    reply = request.Reply();
    return result;
}

int CApiImplTarvel::Reserve(CRequest& request, const RequestKind& kind, const char* name, const Place& where)
{
    const int result = request.Prepare(kind);
    if (result != QIVCMDRET_OK)
        QIV_LOG_AT(kLogError, where, "API_%sTime out!!", name);
    return result;
}

int CApiImplTarvel::LogIfFailed(int result, const char* name, const Place& where)
{
    if (result != QIVCMDRET_OK)
        QIV_LOG_AT(kLogError, where, "%s failed! ret=%d", name, result);
    return result;
}

int CApiImplTarvel::AwaitCommandReply(CRequest& request, const Place& where)
{
    const int result = request.Result();
    if (result == QIVCMDRET_OK)
        m_nTimeoutsInARow = 0;
    if (result == QIVCMDRET_NOT_SENT) {
        QIV_LOG_AT(kLogError, where, "TEST_CGI_WAIT_R failed: Time out!!");
        if (++m_nTimeoutsInARow == kTimeoutsBeforeReconnect)
            Reconnect();
    }
    return result;
}

// For a login or a media request.
int CApiImplTarvel::AwaitSessionReply(CRequest& request, const Place& where)
{
    const int result = request.Result();
    if (result == QIVCMDRET_NOT_SENT)
        QIV_LOG_AT(kLogError, where, "API_FUNTime out!!");
    return result;
}

} // namespace QivSdk
