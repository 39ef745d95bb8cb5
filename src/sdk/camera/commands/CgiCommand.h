#pragma once

#include "sdk/camera/protocol/Results.h"

#include <functional>
#include <source_location>
#include <string>

class CQivParseXml;

namespace QivSdk {

// How a command words its failures in the log. "{}" stands for its name, and a number ends the line.
struct CgiLog {
    const char* notSent = "{} failed! ret=";
    const char* notXml = "{} failed! ret=";
    const char* unreadable = "{} result xmlparse failed! ret=";
    const char* refused = nullptr; // with the camera's own "result"; most commands write no such line
};

// Takes the fields out of a reply.
using ReplyReader = std::function<void(const CQivParseXml&)>;

// A CGI command, as CApiImplTarvel::RunCgi takes it.
struct CgiCommand {
    const char* name;          // the method's, for the log
    std::string text;          // "cmd=…", its values already encoded
    std::string inChannelText; // only where a frame carries another text than HTTP does
    bool awaitsReply = true;   // false: success is having sent it
    bool readsRefusal = false; // true: the reply's fields are read whatever its "result" is
    std::function<int(int)> mapResult = Protocol::CGIResultParse;
    CgiLog log;
    const char* announcement = nullptr; // an information line, written when the command is about to go out
    std::source_location where = std::source_location::current(); // the command's own place, for its log lines

    // Maps the reply's "result", read as atoi reads it, and calls `read` when that is 0. QIVCMDRET_FAILED for a text
    // that is not XML or was cut short; QIVCMDRET_REPLY_UNREADABLE when "result" begins with no number, or `read`
    // throws.
    int ReadReply(const std::string& reply, const ReplyReader& read) const;

    // Writes one of `log`'s lines unless `number` is 0, and returns `number`.
    int Log(const char* wording, int number) const;
};

} // namespace QivSdk
