#include "websocket/PageJson.h"

#include "base/Utf8.h"
#include "websocket/I_Sock.h"

#include <json/reader.h>
#include <json/writer.h>

namespace Qiv {

CPageObject::CPageObject(Json::Value value) : m_object(value.isObject() ? std::move(value) : Json::Value()) {}

CPageObject CPageObject::Parse(std::string_view text)
{
    try {
        Json::Value root;
        if (Json::Reader().parse(text.data(), text.data() + text.size(), root, false))
            return CPageObject(std::move(root));
    } catch (const Json::Exception&) {
        // Nested too deeply.
    }
    return {};
}

int32_t CPageObject::Int(const char* key) const
{
    return m_object[key].isInt() ? m_object[key].asInt() : 0;
}

uint32_t CPageObject::UInt(const char* key) const
{
    return m_object[key].isUInt() ? m_object[key].asUInt() : 0;
}

uint64_t CPageObject::UInt64(const char* key) const
{
    return m_object[key].isUInt64() ? m_object[key].asUInt64() : 0;
}

std::string CPageObject::Text(const char* key) const
{
    return m_object[key].isString() ? m_object[key].asString() : "";
}

CPageObject CPageObject::Object(const char* key) const
{
    return CPageObject(m_object[key]);
}

int SendJson(I_Sock& connection, Json::Value message)
{
    // The writer would take the characters after a stray lead byte for its continuation, and lose them.
    for (Json::Value& member : message) {
        if (member.isString())
            member = RepairUtf8(member.asString());
    }

    // Not toStyledString: newer versions of the library indent that with tabs.
    std::string frame = Json::StyledWriter().write(message);
    const auto length = std::ssize(frame);
    frame.insert(0, kFrameHeadRoom, '\0');
    return connection.SendFrameTimeOut(frame.data() + kFrameHeadRoom, length, kSendTries);
}

} // namespace Qiv
