#include "core/EventMessage.h"

#include "base/CByteReader.h"

namespace Qiv {
namespace {

constexpr size_t kNameSize = 32;

Json::Value ReadField(const EventField& field, CByteReader data)
{
    data.Seek(field.offset);
    switch (field.kind) {
    case EventField::Int:
        return data.Record<int32_t>();
    case EventField::Byte:
        return data.U8();
    case EventField::Text:
        return std::string(data.Text(field.extent));
    case EventField::NameList: {
        std::string names;
        for (size_t i = 0; i < field.extent; ++i)
            names.append(data.Text(kNameSize)).append(",");
        return names;
    }
    case EventField::StreamParam: {
        Json::Value param;
        for (const char* key : {"resolution", "bitRate", "frameRate", "gop", "isVBR"})
            param[key] = data.Record<int32_t>();
        return param;
    }
    }
    return {};
}

} // namespace

std::optional<Json::Value> MakeEventMessage(const EventLayout& layout, const QIVEVET_DATA& event)
{
    if (layout.length != EventLayout::kAnyLength && layout.length != event.len)
        return std::nullopt;

    Json::Value message;
    message["ver"] = layout.versionAsText ? Json::Value("1") : Json::Value(1);
    message["msgid"] = layout.msgid;
    for (const EventField& field : layout.fields)
        message[field.key] = ReadField(field, CByteReader(BytesOf(event.data)));
    return message;
}

} // namespace Qiv
