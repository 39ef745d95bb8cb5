// The commands that name local files and folders: uploads to the camera, and the record folder.
#include "base/QueryString.h"
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "core/RecordFolder.h"
#include "platform/FileViewer.h"

#include <unistd.h>

#include <cstring>

using Qiv::Response;

namespace {

// Only the reply to saving the record folder reports like this.
constexpr int kSaved = -1;
constexpr int kNotSaved = 0;

std::optional<std::string> PathOf(const tagCTRLMSG& command)
{
    return Qiv::DecodePagePath(command.arguments.Text("path"));
}

// Nothing unless it is a regular file that we may read.
std::optional<Json::UInt64> GetFileSizeByPathA(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || ::access(path.c_str(), R_OK) != 0)
        return std::nullopt;
    return size;
}

bool IsPatchFile(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    const char* name = path.c_str() + slash + 1;
    CORE_LOG("upgrade filename=%s", name);
    return ::strcasestr(name, "PATCH") != nullptr;
}

int Upload(decltype(QivSdk_FwUpgrade)* send, QIVHANDLE device, const tagCTRLMSG& command, const char* caller)
{
    const auto path = PathOf(command);
    if (!path || path->size() > Qiv::kMaxSdkPath)
        return QIVCMDRET_ARGS_ERROR;

    int verdict = -1;
    const int result = send(device, command.arguments.Int("timeout"), path->c_str(), &verdict);
    CORE_LOG_FOR(caller, "upload ret=%d result=%d", result, verdict);
    return result;
}

} // namespace

// There is no file dialogue on this platform, so nothing is ever chosen.
void CCoreWorker::DoCmdSelectFile(const tagCTRLMSG&)
{
    CORE_LOG("DoCmdSelectFile");
    m_page.Reply(Response::CmdSelectFile, {{"result", 1}, {"path", ""}});
}

void CCoreWorker::DoCmdGetFileSize(const tagCTRLMSG& command)
{
    const std::string path = PathOf(command).value_or("");
    const auto size = GetFileSizeByPathA(path);
    CORE_LOG("DoCmdGetFileSize = %s %ju", path.c_str(), std::uintmax_t{size.value_or(0)});
    m_page.Reply(Response::CmdGetFileSize, {{"result", size ? 0 : 1}, {"fileSize", size.value_or(0)}});
}

void CCoreWorker::DoCmdFirmwareUpgrade(const tagCTRLMSG& command)
{
    CORE_LOG("DoCmdFirmwareUpgrade");
    const bool patch = IsPatchFile(PathOf(command).value_or(""));
    CORE_LOG("patch upgrade %d", patch);
    const int result = Upload(QivSdk_FwUpgrade, m_device.Handle(), command, __func__);
    m_spare.bFwNotifyStop = false;

    if (result == QIVCMDRET_OK) {
        m_page.Reply(Response::MsgAfterFwUpgrade,
                     {{"response", "<CGI_Result><result>0</result><flag>fwUpgrade</flag></CGI_Result>"}});
        if (patch)
            m_page.Reply(Response::Msg4FwUpgradeResult, {{"result", 0}});
    }
    m_page.Reply(Response::CmdFirmwareUpgrade, {{"result", result}});
}

void CCoreWorker::DoCmdImportConfigFile(const tagCTRLMSG& command)
{
    CORE_LOG("DoCmdImportConfigFile");
    const int result = Upload(QivSdk_ImportConfig, m_device.Handle(), command, __func__);
    m_page.Reply(Response::CmdImportConfigFile, {{"result", result}});
}

void CCoreWorker::DoCmdSaveRecordPath(const tagCTRLMSG& command)
{
    const auto folder = PathOf(command);
    CORE_LOG("DoCmdSaveRecordPath,wszFilePath:%s", folder.value_or("").c_str());
    const int result = folder && SaveRecordPath(*folder) ? kSaved : kNotSaved;
    CORE_LOG("send web iResult:%d", result);
    m_page.Reply(Response::CmdSaveRecordPath, {{"result", result}});
}

void CCoreWorker::DoCmdGetRecordPath(const tagCTRLMSG&)
{
    CORE_LOG("iResult:%i", 0);
    m_page.Reply(Response::CmdGetRecordPath, {{"result", 0}, {"path", UrlEncode(GetRecordPath())}});
}

// Answered like the command above, but with the path decoded.
void CCoreWorker::DoCmdOpenRecordPath(const tagCTRLMSG& command)
{
    if (const auto folder = PathOf(command))
        Qiv::ShowFolder(*folder);
    CORE_LOG("iResult:%i", 0);
    m_page.Reply(Response::CmdGetRecordPath, {{"result", 0}, {"path", UrlDecode(command.arguments.Text("path"))}});
}

// The user is offered no choice: this reports the current folder.
void CCoreWorker::DoCmdSelectRecordPath(const tagCTRLMSG&)
{
    m_page.Reply(Response::CmdSelectRecordPath, {{"result", 0}, {"path", UrlEncode(GetRecordPath())}});
}
