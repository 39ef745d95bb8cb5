// Finding boxes in the body of an MP4 box that may come from any file.
#pragma once

#include "base/CByteReader.h"

#include <string_view>

namespace Qiv::Media {

inline constexpr size_t kBoxHeaderSize = 8;
inline constexpr size_t kVersionAndFlagsSize = 4;

// A reader at the body of the box of this type that has `skip` of its kind before it. It has failed without one.
inline CByteReader FindBox(CByteReader boxes, std::string_view type, int skip = 0)
{
    while (boxes.Ok()) {
        const size_t size = boxes.U32Be();
        const bool matches = AsText(boxes.Take(type.size())) == type;
        const ByteView body = boxes.Take(size - kBoxHeaderSize);
        if (boxes.Ok() && matches && skip-- == 0)
            return CByteReader(body);
    }
    return boxes;
}

} // namespace Qiv::Media
