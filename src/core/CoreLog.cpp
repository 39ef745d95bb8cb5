#include "core/CoreLog.h"

#include "base/CFd.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "core/FileHandleManager.h"
#include "core/LocalTime.h"
#include "platform/SystemLog.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr std::uintmax_t kOversized = 11 * 1024 * 1024;

std::filesystem::path LogPath()
{
    return Qiv::Settings::Get().dataDir / "IPCWARNING.log";
}

} // namespace

int NoticeLog(int line, const char* function, const char* text)
{
    const std::string entry =
        Qiv::Format("%s PID = [%d] line = %d function = %s    %s\n", Qiv::LocalTimeText("%Y-%m-%d %H:%M:%S").c_str(),
                    getpid(), line, function, Qiv::LogText(Qiv::TextOf(text)).c_str());

    // Opened for each line, since another core may have deleted the file. One write keeps the line whole.
    FileHandleManager::CreateFilePath(Qiv::Settings::Get().dataDir);
    const Qiv::CFd file(::open(LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    return file && ::write(file.Get(), entry.data(), entry.size()) >= 0 ? 0 : errno;
}

void FileHandle()
{
    std::error_code error;
    if (std::filesystem::file_size(LogPath(), error) >= kOversized && !error)
        std::filesystem::remove(LogPath(), error);
}

unsigned long GetTickCount()
{
    return std::clock() / (CLOCKS_PER_SEC / 1000);
}

int Qiv::LogStep(int line, const char* function, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatV(format, arguments);
    va_end(arguments);

    SystemLog(Severity::Warning, "%s", text.c_str());
    return NoticeLog(line, function, text.c_str());
}
