#pragma once

#include "sdk/camera/protocol/Results.h"

#include <functional>
#include <string>

class CQivParseXml;

namespace QivSdk {

// A CGI command, as CApiImplTarvel::RunCgi takes it.
struct CgiCommand {
    const char* name;          // the method's, for the log
    std::string text;          // "cmd=…", its values already encoded
    std::string inChannelText; // only where a frame carries another text than HTTP does
    bool awaitsReply = true;   // false: success is having sent it
    std::function<int(int)> mapResult = Protocol::CGIResultParse;
    const char* unreadableLog = "result xmlparse failed!"; // follows the name when reading throws
};

// Takes the fields out of a reply whose "result" is 0.
using ReplyReader = std::function<void(const CQivParseXml&)>;

} // namespace QivSdk
