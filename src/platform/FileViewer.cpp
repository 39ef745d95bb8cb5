#include "platform/FileViewer.h"

#include "platform/Process.h"
#include "platform/SystemLog.h"

namespace Qiv {

void ShowFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
        return;
    if ((error = StartProcess({"xdg-open", folder})))
        SystemLog(Severity::Warning, "cannot start xdg-open: %s", error.message().c_str());
}

} // namespace Qiv
