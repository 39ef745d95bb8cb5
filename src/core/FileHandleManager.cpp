#include "core/FileHandleManager.h"

#include "base/File.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "base/Utf8.h"
#include "platform/SystemLog.h"

#include <cstdlib>

using Qiv::NSLog;

FileHandleManager::FileHandleManager() : m_documentPath(Qiv::Settings::Get().dataDir / "defaultpath.text") {}

bool FileHandleManager::CreateDocument(const std::string& text) const
{
    CreateFilePath(m_documentPath.parent_path());
    const bool created = Qiv::ReplaceFile(m_documentPath, Qiv::AsBytes(text));
    NSLog(created ? "文档创建成功" : "文件档创建失败");
    return created;
}

bool FileHandleManager::CreateDocument() const
{
    return JudgePathOrFile(m_documentPath) || CreateDocument(m_documentPath.parent_path());
}

std::string FileHandleManager::ReadDocumentContent() const
{
    const auto text = Qiv::ReadWholeFile(m_documentPath.c_str());
    const bool usable = text && text->find('\0') == std::string::npos && getWCharFromString(*text);
    return usable ? *text : m_documentPath.parent_path().string();
}

bool FileHandleManager::WriteDocumentContent(const std::string& text) const
{
    if (JudgePathOrFile(m_documentPath.parent_path()) && !CreateDocument()) {
        NSLog("文档不存在，无法进行写入操作");
        return false;
    }
    if (!JudgePathOrFile(m_documentPath))
        return CreateDocument(text);

    const bool written = Qiv::ReplaceFile(m_documentPath, Qiv::AsBytes(text));
    NSLog(written ? "写入数据成功" : "写入数据失败");
    return written;
}

std::filesystem::path FileHandleManager::CreateFilePath(const std::filesystem::path& folder)
{
    if (!JudgePathOrFile(folder)) {
        NSLog("文件夹不存在");
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        NSLog(error ? "创建文件夹失败" : "创建文件夹成功");
    }
    return folder;
}

bool FileHandleManager::JudgePathOrFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<std::string> FileHandleManager::getStringFromWChar(std::wstring_view wide)
{
    return Qiv::EncodeUtf8(wide);
}

std::optional<std::wstring> FileHandleManager::getWCharFromString(std::string_view text)
{
    return Qiv::DecodeUtf8(text);
}

std::string FileHandleManager::getpath()
{
    return std::filesystem::path(Qiv::TextOf(std::getenv("HOME"))) / "Documents";
}

void FileHandleManager::getPath()
{
    NSLog("%s", getpath().c_str());
}

void FileHandleManager::testApp() const
{
    CreateDocument();
    WriteDocumentContent("/home/developer/Videos");
}
