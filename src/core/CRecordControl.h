#pragma once

#include "core/CDeviceSlot.h"
#include "core/CPageLink.h"
#include "core/Session.h"

#include <filesystem>

enum QIVIPC_RECORDTYPE : unsigned {
    QIVIPC_RECORD_AVI = 0,
    QIVIPC_RECORD_MP4 = 1,
    QIVIPC_RECORD_TS = 2,
    QIVIPC_RECORD_PS = 3
};

namespace Qiv {

// Names, starts and stops the recording, and tells the page. Safe from any thread: one lock covers each change and
// its reply, so the last reply that the page got always says whether a recording runs.
class CRecordControl {
public:
    CRecordControl(const CDeviceSlot& device, const SharedSession& session, const CPageLink& page)
        : m_device(device), m_session(session), m_page(page)
    {}

    // The page's command. Operation 1 starts and any other stops; type 1 is for an alarm and any other is manual.
    void Command(int operation, int type);

    // Goes on in a new file, if a recording runs.
    void Restart();

    // Ends a recording that cannot go on, and reports it as failed.
    void Abort();

    // Ends the recording without a word, before its device goes.
    void Stop();

private:
    // The results of the steps.
    static constexpr int kNoPermission = -1;
    static constexpr int kNoSpace = -2;
    static constexpr int kNoPath = -3;
    static constexpr int kRefused = -4;

    int Record(bool manual);
    int SetRecordFilePath(bool manual, QIVIPC_RECORDTYPE type, std::filesystem::path& path) const;
    static int CheckCanRecord(const std::filesystem::path& folder);
    void StopRecord();
    void ResponseCmdRecord(bool succeeded, int operation) const;

    const CDeviceSlot& m_device;
    const SharedSession& m_session;
    const CPageLink& m_page;

    std::mutex m_mutex;
    bool m_bRunning = false;
    bool m_bManualRecord = false; // of the running recording
};

} // namespace Qiv
