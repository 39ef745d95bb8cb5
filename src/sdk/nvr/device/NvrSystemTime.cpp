// CNvrApiImpl: the recorder's clock.
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/nvr/commands/CNvrCgiReply.h"
#include "sdk/nvr/device/CNvrApiImpl.h"

#include <cctype>

namespace QivSdk {
namespace {

// The buffers are one byte larger and start zeroed, so a reply that fills all 2048 bytes still
// ends in a zero.
constexpr int kReplySize = 2048;

struct Field {
    const char* key;
    int32_t NVRSystemTime::*number; // null for the one text
};

using T = NVRSystemTime;
// Both directions run over this table: GetSystemTime reads each key into its member, and
// SetSystemTime sends the rows in this order. A new row therefore changes the reading and the
// command together. A second text would need more than a row, since a null member stands for
// ntpServer.
constexpr Field kFields[] = {
    {"timeSource", &T::timeSource},
    {"ntpServer", nullptr},
    {"dateFormat", &T::dateFormat},
    {"timeFormat", &T::timeFormat},
    {"timeZone", &T::timeZone},
    {"isDst", &T::isDst},
    {"dst", &T::dst},
    {"year", &T::year},
    {"month", &T::month},
    {"day", &T::day},
    {"hour", &T::hour},
    {"min", &T::min},
    {"sec", &T::sec},
    {"syncIPCTime", &T::syncIPCTime},
    {"smon", &T::smon},
    {"swhich", &T::swhich},
    {"sweek", &T::sweek},
    {"shour", &T::shour},
    {"emon", &T::emon},
    {"ewhich", &T::ewhich},
    {"eweek", &T::eweek},
    {"ehour", &T::ehour},
};

bool IsHostCharacter(unsigned char c)
{
    // The range test comes first because the answer of isalnum depends on the locale for bytes
    // from 0x80 on. Characters such as '&' and '=' give false, as they would break up the
    // command's key=value pairs.
    return (c < 0x80 && std::isalnum(c)) ||
           std::string_view("-._~:").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

int CNvrApiImpl::GetSystemTime(NVRSystemTime* time, int timeout)
{
    if (!time)
        return QIVCMDRET_ARGS_ERROR;
    char text[kReplySize + 1]{};
    if (const int result = GetCGIResult("cmd=getSystemTime", text, &kReplySize, timeout))
        return result;
    const CNvrCgiReply reply(text);
    if (!reply.Succeeded())
        return QIVCMDRET_FAILED;

    for (const Field& field : kFields) {
        if (field.number)
            time->*field.number = reply.Number(field.key);
        else
            Qiv::CopyText(time->ntpServer, reply.Text(field.key));
    }
    return QIVCMDRET_OK;
}

int CNvrApiImpl::SetSystemTime(const NVRSystemTime* time, int timeout)
{
    if (!time)
        return QIVCMDRET_ARGS_ERROR;
    std::string command = "cmd=setSystemTime";
    for (const Field& field : kFields) {
        const std::string value = field.number ? std::to_string(time->*field.number)
                                               : Qiv::PercentEncode(Qiv::FieldText(time->ntpServer), IsHostCharacter);
        // A timeSource of 1, for example, makes the command begin
        // "cmd=setSystemTime&timeSource=1&ntpServer=". All rows are sent, so the caller must fill
        // the whole structure, not just what should change.
        command += Qiv::Format("&%s=%s", field.key, value.c_str());
    }

    char text[kReplySize + 1]{};
    const int result = GetCGIResult(command.c_str(), text, &kReplySize, timeout);
    // Logged before the result is looked at, so that a failed request leaves a trace too. `text`
    // is then still a valid string, because it started zeroed.
    QIV_LOG_INFO("setsystemtime = %s response=%s len=%d", command.c_str(), text, kReplySize);
    if (result != QIVCMDRET_OK)
        return result;
    return CNvrCgiReply(text).Succeeded() ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

} // namespace QivSdk
