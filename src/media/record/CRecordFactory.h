#pragma once

#include "media/record/IRecord.h"

#include <memory>

namespace QivSdk {

class CRecordFactory {
public:
    // The writer for a container; null for an unknown one.
    static std::unique_ptr<IRecord> CreateRecord(QIVRECORDTYPE type);

    // Destroys a writer, which closes its file.
    static void ReleaseRecord(std::unique_ptr<IRecord> record) { record.reset(); }
};

} // namespace QivSdk
