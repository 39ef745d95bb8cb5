#pragma once

#include "sdk/camera/commands/CgiCommand.h"
#include "sdk/camera/commands/typed/Fields.h"

#include <span>
#include <vector>

namespace QivSdk {

class CTypedCommands;

// One typed command, put together in the order in which it goes over the wire:
//
//     return Cgi("getWifiList").Send("startNo", startNo).Read(kNetworks, list).Run(timeout);
//
// A null pointer anywhere in the row makes Run give QIVCMDRET_ARGS_ERROR and send nothing.
class CCgiCall {
public:
    // `where` is the command's place, which its log lines name.
    CCgiCall(CTypedCommands& session, const char* word, const CgiLog& log, const char* method,
             const std::source_location& where);
    CCgiCall(const CCgiCall&) = delete;
    CCgiCall& operator=(const CCgiCall&) = delete;
    ~CCgiCall();

    // ---- The request

    CCgiCall& Send(const char* key, int value);
    CCgiCall& Send(const char* key, const char* text);
    template <class Record, size_t N>
    CCgiCall& Send(const FieldTable<Record, N>& table, const Record* record)
    {
        return SendFields(table.fields, record);
    }

    // URL-encodes the finished text once more, "cmd=" and the separators included: on both roads, or only in a frame.
    CCgiCall& EncodeWhole();
    CCgiCall& EncodeWholeInChannel();

    // ---- The reply, which is read when its "result" is 0

    CCgiCall& Read(const char* key, int* value);
    CCgiCall& Read(const char* key, unsigned int* value);
    CCgiCall& Read(const char* key, unsigned char* lowByte);
    CCgiCall& ReadText(const char* key, char* buffer, uint16_t size, Coding coding = Coding::Plain);
    template <class Record, size_t N>
    CCgiCall& Read(const FieldTable<Record, N>& table, Record* record)
    {
        return ReadFields(table.fields, record);
    }

    // Reads it whatever its "result" is.
    CCgiCall& EvenIfRefused();
    // Having sent the command is success.
    CCgiCall& IgnoreReply();
    // Writes an information line once all checks have passed and the command is about to go out.
    CCgiCall& Announce(const char* line);

    // Sends the command, waits up to `timeout` ticks, and returns an SDK result.
    int Run(int timeout);

private:
    struct Output {
        std::vector<Field> fields;
        void* record;
    };

    CCgiCall& SendFields(std::span<const Field> fields, const void* record);
    CCgiCall& ReadFields(std::span<const Field> fields, void* record);
    CCgiCall& ReadOne(const Field& field, void* value) { return ReadFields({&field, 1}, value); }
    bool Require(const void* argument);

    CTypedCommands& m_session;
    CgiCommand m_command;
    std::string m_text;
    std::vector<Output> m_outputs;
    bool m_hasArguments = true;
    bool m_encodeOverHttp = false;
    bool m_encodeInChannel = false;
};

// The entry of a table of command codes. A code outside it gives an empty one, whose null word is never sent.
template <class Entry, size_t N>
Entry ByCode(const Entry (&table)[N], int code)
{
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : Entry{};
}

// The wordings of the log that several commands share.
inline constexpr CgiLog kLogParseXml{.unreadable = "{} parse xml failed! ret="};
inline constexpr CgiLog kLogParse{.unreadable = "{} parse failed! ret="};
inline constexpr CgiLog kLogFailed{.unreadable = "{} failed! ret="};
inline constexpr CgiLog kLogRefusal{.unreadable = "{} failed: xml data parse error! ret=",
                                    .refused = "{} failed! ret="};
inline constexpr CgiLog kLogRefusalAsIRet{.unreadable = kLogRefusal.unreadable, .refused = "{} failed! l_iRet="};

} // namespace QivSdk
