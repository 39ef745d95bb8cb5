#include "sdk/camera/commands/CgiCommand.h"

#include "base/CQivLog.h"
#include "base/Text.h"
#include "qiv/types.h"
#include "sdk/net/CQivParseXml.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace QivSdk {

namespace {

constexpr std::string_view kNamePlaceholder = "{}";

// The number that the text begins with, after blanks and with a sign, as atoi reads it; nothing when there is none. A
// value beyond an int is held at its limit.
std::optional<int> LeadingNumber(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const long value = strtol(start, &end, 10);
    if (end == start)
        return std::nullopt;
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

} // namespace

int CgiCommand::Log(const char* wording, int number) const
{
    if (number == 0 || !wording)
        return number;
    std::string line = wording;
    if (line.starts_with(kNamePlaceholder))
        line.replace(0, kNamePlaceholder.size(), name);
    QIV_LOG_AT(kLogError, where, "%s%d", line.c_str(), number);
    return number;
}

int CgiCommand::ReadReply(const std::string& reply, const ReplyReader& read) const
{
    CQivParseXml xml;
    if (!xml.ParseStr(reply.c_str()) || !xml.IsWhole())
        return Log(log.notXml, QIVCMDRET_FAILED);
    try {
        const auto result = LeadingNumber(xml.GetValueByName("result"));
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
