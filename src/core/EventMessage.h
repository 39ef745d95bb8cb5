// How a camera's event becomes a message to the page. The layouts themselves are the table in CoreEvents.cpp.
#pragma once

#include "qiv/events.h"

#include <json/value.h>

#include <optional>
#include <vector>

namespace Qiv {

// One member of a message, and where the event's data holds it.
struct EventField {
    enum Kind {
        Int,
        Byte,
        Text,        // `extent` bytes, up to the first NUL
        NameList,    // `extent` names of 32 bytes, each followed by "," in the message
        StreamParam, // five numbers, as an object
    };

    const char* key;
    size_t offset;
    Kind kind = Int;
    size_t extent = 0;
};

struct EventLayout {
    static constexpr int kAnyLength = -1;

    int msgid = 0; // 0 when the page is not told
    int length = kAnyLength;
    std::vector<EventField> fields;
    bool versionAsText = false;
};

// Nothing when the event's length is not the layout's.
std::optional<Json::Value> MakeEventMessage(const EventLayout& layout, const QIVEVET_DATA& event);

} // namespace Qiv
