#include "media/record/CRecordFactory.h"

#include "media/avi/CAVIRecord.h"
#include "media/mp4/CMP4Record.h"

namespace QivSdk {

std::unique_ptr<IRecord> CRecordFactory::CreateRecord(QIVRECORDTYPE type)
{
    switch (type) {
    case QIVRECORDTYPE_AVI:
        return std::make_unique<CAVIRecord>();
    case QIVRECORDTYPE_MP4:
        return std::make_unique<CMP4Record>();
    default:
        return nullptr;
    }
}

} // namespace QivSdk
