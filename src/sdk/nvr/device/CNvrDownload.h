#pragma once

#include "media/record/IRecord.h"
#include "sdk/nvr/NvrTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace QivSdk {

// Writes downloaded recordings to MP4 files, one at a time, and reports how each is going.
// Any thread may call any operation.
class CNvrDownload {
public:
    using Report = std::function<void(QIVNVR_DownloadProgress)>;

    explicit CNvrDownload(Report report) : m_report(std::move(report)) {}

    // File names are appended to it as it stands.
    void SetPath(std::string prefix);
    bool HasPath() const;

    // See NvrMediaCallbacks.
    void OnFileStart(uint32_t start, uint32_t end, int channel, int recordType, int index);
    void OnFrame(const QIVDEC_DATA& record, uint32_t fileSize, int index);
    void OnFileFailed(int index);

    // Keeps what has been written, and reports nothing.
    void CloseFile();

private:
    struct File {
        std::unique_ptr<IRecord> writer; // null when the file could not be opened
        bool damaged = false;
        int frames = 0;
        uint64_t receivedBytes = 0;
    };

    bool Finish();

    const Report m_report;

    mutable std::mutex m_pathMutex;
    std::string m_strDownLoadPath;

    std::mutex m_fileMutex;
    File m_file;
};

} // namespace QivSdk
