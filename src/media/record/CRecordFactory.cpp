#include "media/record/CRecordFactory.h"

#include "media/avi/CAVIRecord.h"

namespace QivSdk {

std::unique_ptr<IRecord> CRecordFactory::CreateRecord(QIVRECORDTYPE type)
{
    switch (type) {
    case QIVRECORDTYPE_AVI:
        return std::make_unique<CAVIRecord>();
    default:
        return nullptr;
    }
}

} // namespace QivSdk
