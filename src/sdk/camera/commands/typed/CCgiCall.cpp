#include "sdk/camera/commands/typed/CCgiCall.h"

#include "base/SdkText.h"
#include "base/Text.h"
#include "sdk/camera/commands/typed/CTypedCommands.h"
#include "sdk/camera/commands/typed/FieldCoding.h"

namespace QivSdk {

namespace {

// A blank would end the request's target, and "#" its query.
std::string EscapeForHttp(std::string_view text)
{
    return Qiv::PercentEncode(text, [](unsigned char c) { return c != ' ' && c != '#'; });
}

} // namespace

CCgiCall CTypedCommands::Cgi(const char* word, const CgiLog& log, const char* method, const std::source_location& where)
{
    return {*this, word, log, method, where};
}

CCgiCall::CCgiCall(CTypedCommands& session, const char* word, const CgiLog& log, const char* method,
                   const std::source_location& where)
    : m_session(session), m_command{.name = method, .log = log, .where = where}
{
    if (Require(word))
        m_text = std::string("cmd=") + word;
}

CCgiCall::~CCgiCall() = default;

bool CCgiCall::Require(const void* argument)
{
    m_hasArguments = m_hasArguments && argument;
    return m_hasArguments;
}

CCgiCall& CCgiCall::Send(const char* key, int value)
{
    return Send(key, std::to_string(value).c_str());
}

CCgiCall& CCgiCall::Send(const char* key, const char* text)
{
    if (Require(key) && Require(text))
        m_text += FormatPair(key, text);
    return *this;
}

CCgiCall& CCgiCall::SendFields(std::span<const Field> fields, const void* record)
{
    if (Require(record))
        m_text += FormatFields(fields, record);
    return *this;
}

CCgiCall& CCgiCall::EncodeWhole()
{
    m_encodeOverHttp = true;
    return EncodeWholeInChannel();
}

CCgiCall& CCgiCall::EncodeWholeInChannel()
{
    m_encodeInChannel = true;
    return *this;
}

CCgiCall& CCgiCall::Read(const char* key, int* value)
{
    return ReadOne({.key = key, .width = sizeof *value}, value);
}

CCgiCall& CCgiCall::Read(const char* key, unsigned int* value)
{
    return ReadOne({.key = key, .width = sizeof *value}, value);
}

CCgiCall& CCgiCall::Read(const char* key, unsigned char* lowByte)
{
    return ReadOne({.key = key, .width = sizeof *lowByte}, lowByte);
}

CCgiCall& CCgiCall::ReadText(const char* key, char* buffer, uint16_t size, Coding coding)
{
    return ReadOne({.key = key, .width = size, .isText = true, .coding = coding}, buffer);
}

CCgiCall& CCgiCall::ReadFields(std::span<const Field> fields, void* record)
{
    if (Require(record))
        m_outputs.push_back({{fields.begin(), fields.end()}, record});
    return *this;
}

CCgiCall& CCgiCall::EvenIfRefused()
{
    m_command.readsRefusal = true;
    return *this;
}

CCgiCall& CCgiCall::IgnoreReply()
{
    m_command.awaitsReply = false;
    return *this;
}

CCgiCall& CCgiCall::Announce(const char* line)
{
    m_command.announcement = line;
    return *this;
}

int CCgiCall::Run(int timeout)
{
    if (!m_hasArguments)
        return m_command.Log(m_command.log.notSent, QIVCMDRET_ARGS_ERROR);

    m_command.text = m_encodeOverHttp ? URL_Encode(m_text) : EscapeForHttp(m_text);
    m_command.inChannelText = m_encodeInChannel ? URL_Encode(m_text) : m_text;

    bool isReadable = true;
    const int result = m_session.RunCgi(m_command, timeout, [&](const CQivParseXml& reply) {
        for (const Output& output : m_outputs)
            isReadable = isReadable && QivSdk::ReadFields(output.fields, reply, output.record);
    });
    return isReadable ? result : QIVCMDRET_REPLY_UNREADABLE;
}

} // namespace QivSdk
