#include "sdk/net/FdUsage.h"

#include "base/CQivLog.h"

#include <filesystem>
#include <string>

namespace QivSdk {

int get_pathname_from_fd(int fd)
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error || !path.is_absolute())
        return -1;
    QIV_LOG_INFO("fd %d used in %s", fd, path.c_str());
    return 0;
}

void LogAllFdUsage(int count)
{
    for (int fd = 0; fd < count; ++fd)
        get_pathname_from_fd(fd);
}

} // namespace QivSdk
