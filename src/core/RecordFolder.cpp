#include "core/RecordFolder.h"

#include "base/QueryString.h"
#include "base/Settings.h"
#include "core/FileHandleManager.h"

namespace {

constexpr size_t kMaxCodedPath = 2047;
constexpr size_t kMaxFolderCharacters = 255;

} // namespace

std::string GetRecordPath()
{
    const std::string stored = FileHandleManager().ReadDocumentContent();
    return stored.empty() ? Qiv::Settings::Get().dataDir.string() : stored;
}

bool SaveRecordPath(const std::string& folder)
{
    const auto characters = FileHandleManager::getWCharFromString(folder);
    if (!characters || characters->size() > kMaxFolderCharacters)
        return false;

    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(FileHandleManager::CreateFilePath(folder), error))
        return false;
    return FileHandleManager().WriteDocumentContent(folder);
}

std::optional<std::string> Qiv::DecodePagePath(const std::string& coded)
{
    std::string path = UrlDecode(coded);
    if (coded.size() > kMaxCodedPath || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}
