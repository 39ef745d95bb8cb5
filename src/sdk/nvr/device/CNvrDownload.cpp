/*
 * Turns a stream of downloaded records into MP4 files. OnFileStart opens a file, OnFrame adds to
 * it and reports a percentage, and the record tagged kTagEnd closes it and brings the final
 * verdict. Finish is the one place where a file ends, whichever call causes it. OnFileStart and
 * OnFrame report with m_fileMutex held, so the report function must not call back into operations
 * that take it.
 */
#include "sdk/nvr/device/CNvrDownload.h"

#include "base/CQivLog.h"
#include "base/Text.h"
#include "media/mp4/CMP4Record.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace QivSdk {
namespace {

constexpr int kLeastFrames = 2;
// Sizes are estimates, and only a file that is closed may count as complete.
constexpr double kHighestRunningPercent = 99.9;

std::tm Utc(std::time_t seconds)
{
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

// Start 0, end 3600, channel 1 and type 2 give 19700101_000000_010000_01_2.mp4. The end has no
// date, so past midnight it can look earlier than the start.
std::string FileName(uint32_t start, uint32_t end, int channel, int recordType)
{
    const std::tm from = Utc(start);
    const std::tm to = Utc(end);
    return Qiv::Format("%04d%02d%02d_%02d%02d%02d_%02d%02d%02d_%02d_%d.mp4", from.tm_year + 1900, from.tm_mon + 1,
                       from.tm_mday, from.tm_hour, from.tm_min, from.tm_sec, to.tm_hour, to.tm_min, to.tm_sec, channel,
                       recordType);
}

float RunningPercent(uint64_t receivedBytes, uint32_t fileSize)
{
    // An unknown size would divide by zero. Otherwise 500 of 2000 bytes give 25, and 2000 of 1000
    // give 99.9.
    if (fileSize == 0)
        return 0;
    return static_cast<float>(std::min(static_cast<double>(receivedBytes) * 100 / fileSize, kHighestRunningPercent));
}

} // namespace

void CNvrDownload::SetPath(std::string prefix)
{
    std::lock_guard lock(m_pathMutex);
    m_strDownLoadPath = std::move(prefix);
}

bool CNvrDownload::HasPath() const
{
    std::lock_guard lock(m_pathMutex);
    return !m_strDownLoadPath.empty();
}

void CNvrDownload::OnFileStart(uint32_t start, uint32_t end, int channel, int recordType, int index)
{
    std::string path = FileName(start, end, channel, recordType);
    QIV_LOG_INFO("DownLoadStartCall %s", path.c_str());
    {
        std::lock_guard lock(m_pathMutex);
        path.insert(0, m_strDownLoadPath);
    }

    std::lock_guard lock(m_fileMutex);
    // A predecessor that never got its end record is closed here without a report.
    Finish();
    ::unlink(path.c_str());
    if (auto writer = std::make_unique<CMP4Record>(); writer->OpenFile(path.c_str()) == 0)
        m_file.writer = std::move(writer);
    m_report({m_file.writer ? 0 : QIVNVR_DownloadProgress::kFailed, index});
}

void CNvrDownload::OnFrame(const QIVDEC_DATA& record, uint32_t fileSize, int index)
{
    std::lock_guard lock(m_fileMutex);
    const uint32_t tag = record.index;
    // Comes before the writer check, so that a file that could not be opened still gets its final
    // kFailed.
    if (tag == kTagEnd) {
        m_report({Finish() ? QIVNVR_DownloadProgress::kComplete : QIVNVR_DownloadProgress::kFailed, index});
        return;
    }
    if (!m_file.writer)
        return;

    if (tag == kTagAudio || tag == kTagKeyPicture || tag == kTagPicture) {
        const int error = tag == kTagAudio ? m_file.writer->WriteAudio(&record) : m_file.writer->WriteVideo(&record);
        // Reaching the size limit does not spoil the file; another error marks it until the end.
        m_file.damaged |= error != 0 && error != QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE;
        ++m_file.frames;
    }
    m_file.receivedBytes += record.length;
    if (m_file.receivedBytes > 0)
        m_report({RunningPercent(m_file.receivedBytes, fileSize), index});
}

void CNvrDownload::OnFileFailed(int index)
{
    CloseFile();
    m_report({QIVNVR_DownloadProgress::kFailed, index});
}

void CNvrDownload::CloseFile()
{
    std::lock_guard lock(m_fileMutex);
    Finish();
}

// Closes the file, if there is one, and tells whether it is sound.
bool CNvrDownload::Finish()
{
    // m_file is empty from here on, so a repeated Finish returns false.
    const File file = std::exchange(m_file, {});
    // CloseFile comes before the other tests, so a damaged file is closed as well.
    return file.writer && file.writer->CloseFile() == 0 && !file.damaged && file.frames >= kLeastFrames;
}

} // namespace QivSdk
