#include "sdk/camera/commands/CgiCommand.h"

#include "base/CQivLog.h"
#include "base/Text.h"
#include "qiv/types.h"
#include "sdk/net/CQivParseXml.h"

namespace QivSdk {

namespace {

constexpr std::string_view kNamePlaceholder = "{}";

} // namespace

int CgiCommand::Log(const char* wording, int number) const
{
    if (number == 0 || !wording)
        return number;
    std::string line = wording;
    if (line.starts_with(kNamePlaceholder))
        line.replace(0, kNamePlaceholder.size(), name);
    QIV_LOG_ERROR("%s%d", line.c_str(), number);
    return number;
}

int CgiCommand::ReadReply(const std::string& reply, const ReplyReader& read) const
{
    CQivParseXml xml;
    if (!xml.ParseStr(reply.c_str()) || !xml.IsWhole())
        return Log(log.notXml, QIVCMDRET_FAILED);
    try {
        const auto result = Qiv::ParseNumber<int>(Qiv::Trim(xml.GetValueByName("result")));
        if (!result)
            return Log(log.unreadable, QIVCMDRET_REPLY_UNREADABLE);
        if (read && (*result == 0 || readsRefusal))
            read(xml);
        Log(log.refused, *result);
        return mapResult(*result);
    } catch (const std::exception&) {
        return Log(log.unreadable, QIVCMDRET_REPLY_UNREADABLE);
    }
}

} // namespace QivSdk
