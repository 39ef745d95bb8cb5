#pragma once

#include "sdk/net/CQivParseXml.h"

#include <cstdlib>

namespace QivSdk {

// A recorder's XML answer to a CGI command.
class CNvrCgiReply {
public:
    explicit CNvrCgiReply(const char* text) : m_bSucceeded(m_xml.ParseStr(text) != 0 && Number("result") == 0) {}

    // It is XML, and its "result" is 0. Only then may the elements be read.
    bool Succeeded() const { return m_bSucceeded; }

    // A missing element reads as -1.
    std::string Text(const char* name) const { return m_xml.GetValueByName(name); }
    int Number(const char* name) const { return std::atoi(Text(name).c_str()); }

private:
    CQivParseXml m_xml;
    const bool m_bSucceeded;
};

} // namespace QivSdk
