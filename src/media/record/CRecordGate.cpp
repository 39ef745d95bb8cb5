#include "media/record/CRecordGate.h"

#include "base/CQivLog.h"

namespace Qiv::Media {

void CRecordGate::Start(const QIVDEC_DATA& frame)
{
    m_started = true;
    m_codec = frame.codec;
    m_width = frame.width;
    m_height = frame.height;
    m_bytes += frame.length;
}

int CRecordGate::CheckSize(const QIVDEC_DATA& frame) const
{
    if (frame.width == m_width && frame.height == m_height && frame.codec == m_codec)
        return 0;
    QIV_LOG_WARNING("Video resolution change,stop record!");
    return QIVRECORD_ERROR_RESOLUTION_CHANGE;
}

int CRecordGate::Count(size_t bytes)
{
    m_bytes += bytes;
    if (m_bytes < kMaxFileBytes)
        return 0;
    QIV_LOG_WARNING("Achieve file max size,stop record!");
    return QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE;
}

} // namespace Qiv::Media
