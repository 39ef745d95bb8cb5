// Commands whose text is the caller's, and the two that carry a file.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "base/File.h"
#include "base/QueryString.h"
#include "base/SdkText.h"
#include "base/Text.h"
#include "sdk/camera/protocol/CTarvelProtocol.h"
#include "sdk/net/CQivParseXml.h"

namespace QivSdk {

using namespace Protocol;

namespace {

bool Contains(std::string_view text, std::string_view piece)
{
    return text.find(piece) != std::string_view::npos;
}

std::optional<std::string> DecodedValue(std::string_view query, std::string_view key)
{
    const auto value = Qiv::QueryValue(query, key);
    return value ? std::optional(URL_Decode(*value)) : std::nullopt;
}

void StoreNumber(const CQivParseXml& reply, const char* name, int* number)
{
    if (number)
        *number = atoi(reply.GetValueByName(name).c_str());
}

} // namespace

int CApiImplTarvel::CallCGIRaw(const char* cgi, char* reply, int* replySize, int timeout)
{
    if (!cgi || !reply || !replySize)
        return QIVCMDRET_ARGS_ERROR;
    if (GetProtocol() && Contains(cgi, "snapPicture"))
        return QIVCMDRET_HANDLE_ERROR;

    const CgiCommand command{"CallCGIRaw", cgi};
    std::string text;
    if (const int result = ExchangeCgi(command, timeout, text))
        return result;

    // A reply that fills the correlator's record may have been cut. One that is not handed back changes nothing
    // here: the caller, who sees 7, has not learnt whether the camera took a new password either.
    if (text.size() >= CRequest::kMaxReply || std::ssize(text) >= *replySize)
        return LogIfFailed(QIVCMDRET_ARGS_ERROR, command.name);
    AdoptCredentialsOf(command, text);
    Qiv::CopyText({reply, text.size() + 1}, text);
    *replySize = static_cast<int>(text.size());
    return QIVCMDRET_OK;
}

void CApiImplTarvel::AdoptCredentialsOf(const CgiCommand& command, const std::string& reply)
{
    const auto name = DecodedValue(command.text, "cmd");
    const auto account = DecodedValue(command.text, "usrName");
    const bool changesBoth = name == "changeUserNameAndPwdTogether";
    const bool changesUser = changesBoth || name == "changeUserName";
    const bool changesPassword = changesBoth || name == "changePassword";
    if (!account || !(changesUser || changesPassword))
        return;
    command.ReadReply(reply, [&](const CQivParseXml&) {
        AdoptCredentials(*account, changesUser ? DecodedValue(command.text, "newUsrName") : std::nullopt,
                         changesPassword ? DecodedValue(command.text, "newPwd") : std::nullopt);
    });
}

// Over HTTP the file goes with the command. In the channel it follows, when the camera's reply asks for it.
int CApiImplTarvel::ImportConfig(int timeout, const char* filePath, int* importResult)
{
    const CgiCommand command{"ImportConfig", "cmd=importConfig&sender=udt"};
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    if (!filePath)
        return QIVCMDRET_ARGS_ERROR;
    const auto file = Qiv::OpenInputFile(filePath);
    if (!file)
        return LogIfFailed(QIVCMDRET_FAILED, command.name);

    const CgiRoad road = protocol->GetRoad();
    const std::stop_token cancel = CancelToken();
    std::string reply;
    const int sent = road == CgiRoad::Http
                         ? LogIfFailed(protocol->ImportConfig(timeout, filePath, cancel, reply), command.name)
                         : ExchangeInChannel(*protocol, command, timeout, reply);
    if (sent != QIVCMDRET_OK)
        return sent;

    int uploaded = QIVCMDRET_OK;
    const int result = command.ReadReply(reply, [&](const CQivParseXml& xml) {
        if (road == CgiRoad::InChannel && Contains(reply, "<flag>importConfig</flag>"))
            uploaded = LogIfFailed(protocol->SendUpdataFile(*file, cancel), command.name);
        if (uploaded == QIVCMDRET_OK && Contains(reply, "importResult"))
            StoreNumber(xml, "importResult", importResult);
    });
    return uploaded != QIVCMDRET_OK ? uploaded : result;
}

// Always over HTTP, so it takes no place in the order of the channel's replies.
int CApiImplTarvel::FwUpgrade(int timeout, const char* filePath, int* upgradeResult)
{
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    if (!filePath)
        return QIVCMDRET_ARGS_ERROR;

    std::string reply;
    const int sent = protocol->FwUpgrade(timeout, filePath, CancelToken(), reply);
    QIV_LOG_INFO("FwUpgrade ret=%d", sent);
    if (LogIfFailed(sent, "FwUpgrade") != QIVCMDRET_OK)
        return sent;
    if (protocol->GetRoad() == CgiRoad::InChannel)
        QIV_LOG_INFO("after TEST_IGNORE_CGI_WAIT_R");

    CgiCommand command{"FwUpgrade"};
    command.mapResult = [upgradeResult](int result) {
        QIV_LOG_INFO("xmlparse.GetValueByName(result)=%d", result);
        if (result != 0 && upgradeResult)
            *upgradeResult = result != kCgiTimedOut;
        return result == kCgiTimedOut ? QIVCMDRET_OK : CGIResultParse(result);
    };
    return command.ReadReply(reply, [&](const CQivParseXml& xml) { StoreNumber(xml, "upgradeResult", upgradeResult); });
}

} // namespace QivSdk
