#pragma once

#include "base/CByteReader.h"
#include "qiv/types.h"

#include <optional>

namespace Qiv {

// A media record taken apart: a copy of its header and a view of its data.
// The header is packed: copy a field (`uint64_t{header.pts}`) before handing it to anything that takes a reference.
struct MediaRecord {
    QIVDEC_DATA header{};
    ByteView data;

    // Nothing when `record` is shorter than its header says.
    static std::optional<MediaRecord> Parse(ByteView record)
    {
        CByteReader reader(record);
        const auto header = reader.Record<QIVDEC_DATA>();
        const ByteView data = reader.Take(header.length);
        if (!reader.Ok())
            return std::nullopt;
        return MediaRecord{header, data};
    }
};

} // namespace Qiv
