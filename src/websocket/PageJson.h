// The JSON that both programs exchange with the page.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

class I_Sock;

namespace Qiv {

// An object that the page sent. A member that is missing or of another type reads as 0 or as empty.
class CPageObject {
public:
    CPageObject() = default;

    // Text after the first value is ignored. Anything but an object gives one without members.
    static CPageObject Parse(std::string_view text);

    int32_t Int(const char* key) const;
    uint32_t UInt(const char* key) const;
    uint64_t UInt64(const char* key) const;
    std::string Text(const char* key) const;
    CPageObject Object(const char* key) const;

private:
    explicit CPageObject(Json::Value value);

    Json::Value m_object;
};

// Sends a message as one binary frame: a member a line, in the order of their keys, indented by three blanks.
// Bytes in its texts that are not UTF-8 become U+FFFD. Returns the result of I_Sock::SendFrameTimeOut.
int SendJson(I_Sock& connection, Json::Value message);

} // namespace Qiv
