#include "core/CRecordControl.h"

#include "base/CFd.h"
#include "core/CoreLog.h"
#include "core/LocalTime.h"
#include "core/RecordFolder.h"
#include "platform/SystemLog.h"

#include <fcntl.h>

namespace Qiv {
namespace {

namespace fs = std::filesystem;

constexpr int kStop = 0;
constexpr int kStart = 1;
constexpr int kForAlarm = 1;

const char* AlarmPrefix(int alarmType)
{
    constexpr const char* kPrefixes[] = {"motion_alarm",      "sound_alarm",    "io_alarm",
                                         "temperature_alarm", "humidity_alarm", "hmd_alarm"};
    return alarmType >= 0 && alarmType < std::ssize(kPrefixes) ? kPrefixes[alarmType] : "alarm";
}

const char* Extension(QIVIPC_RECORDTYPE type)
{
    constexpr const char* kExtensions[] = {".avi", ".mp4", ".ts", ".ps"};
    return type < std::size(kExtensions) ? kExtensions[type] : ".mp4";
}

// The address comes from the page, and must name one folder inside the record folder.
bool IsFolderName(const std::string& address)
{
    return !address.empty() && address != "." && address != ".." && address.find('/') == std::string::npos;
}

// Creates an empty file at `wanted`, or at the first of "_1", "_2" and so on that is free. Creating it, and not only
// looking, keeps two cores that record one camera from choosing the same name.
std::optional<fs::path> Reserve(const fs::path& wanted)
{
    fs::path path = wanted;
    for (int number = 1; path.native().size() <= kMaxSdkPath; ++number) {
        if (CFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)))
            return path;
        if (errno != EEXIST)
            break;
        path.replace_filename(wanted.stem().string() + "_" + std::to_string(number) + wanted.extension().string());
    }
    return std::nullopt;
}

} // namespace

void CRecordControl::Command(int operation, int type)
{
    std::lock_guard lock(m_mutex);
    if (operation != kStart)
        StopRecord();
    ResponseCmdRecord(operation != kStart || Record(type != kForAlarm) == 0, operation);
}

void CRecordControl::Restart()
{
    std::lock_guard lock(m_mutex);
    if (!m_bRunning)
        return;

    StopRecord();
    const bool restarted = Record(m_bManualRecord) == 0;
    ResponseCmdRecord(restarted, kStop);
    if (restarted)
        ResponseCmdRecord(true, kStart);
}

void CRecordControl::Abort()
{
    std::lock_guard lock(m_mutex);
    if (!m_bRunning)
        return;

    StopRecord();
    ResponseCmdRecord(false, kStop);
}

void CRecordControl::Stop()
{
    std::lock_guard lock(m_mutex);
    StopRecord();
}

// Starts a recording in place of any that runs. That one goes on only when there is no path for the new one.
int CRecordControl::Record(bool manual)
{
    fs::path wanted;
    const int folderResult = SetRecordFilePath(manual, QIVIPC_RECORD_AVI, wanted);
    CORE_LOG("----------%s", wanted.c_str());
    if (folderResult == kNoPath)
        return kRefused;

    StopRecord();
    if (folderResult != 0)
        return folderResult;
    // Without video the file would hold no picture: a recording that cannot start.
    if (!m_session.Get().videoOpen)
        return kRefused;
    const auto path = Reserve(wanted);
    if (!path)
        return kRefused;
    if (QivSdk_StartRecord(m_device.Handle(), QIVRECORDTYPE_AVI, path->c_str()) != QIVCMDRET_OK) {
        ::unlink(path->c_str());
        return kRefused;
    }
    m_bRunning = true;
    m_bManualRecord = manual;
    return 0;
}

int CRecordControl::SetRecordFilePath(bool manual, QIVIPC_RECORDTYPE type, fs::path& path) const
{
    const Session session = m_session.Get();
    if (!IsFolderName(session.ip))
        return kNoPath;

    const char* prefix = manual ? "manual" : AlarmPrefix(session.alarmType);
    path = fs::path(GetRecordPath()) / session.ip / (prefix + LocalTimeText("_%Y%m%d%H%M%S") + Extension(type));
    SystemLog(Severity::Warning, "SetRecordFilePath  %s ", path.c_str());
    return path.native().size() > kMaxSdkPath ? kNoPath : CheckCanRecord(path.parent_path());
}

int CRecordControl::CheckCanRecord(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error == std::errc::permission_denied)
        return kNoPermission;
    return error == std::errc::no_space_on_device ? kNoSpace : 0;
}

void CRecordControl::StopRecord()
{
    QivSdk_StopRecord(m_device.Handle());
    m_bRunning = false;
}

void CRecordControl::ResponseCmdRecord(bool succeeded, int operation) const
{
    m_page.Reply(Response::CmdRecord, {{"result", succeeded ? 0 : 1}, {"operation", operation}});
}

} // namespace Qiv
