#include "base/CQivLog.h"

#include "base/CTime.h"
#include "base/Locks.h"
#include "base/Text.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

constexpr size_t kPaddedWidth = 60;
constexpr size_t kMaxWidth = 3800; // With its suffix a line stays under 4096 bytes.
constexpr size_t kMaxPath = 279;
constexpr size_t kMaxP2PPath = 259;
constexpr uintmax_t kRestartSize = 10 << 20;

struct LogFile {
    std::string path;
    bool enabled = false;
};

struct LogState {
    WCritical lock;
    LogFile file;
    LogFile p2pFile;
};

constinit std::atomic<int> gDebugLogLevel = kLogVerbose;

// Never destroyed: threads and destructors may still log while the process exits.
LogState& State()
{
    static auto* const state = new LogState;
    return *state;
}

std::string Timestamp()
{
    const uint64_t now = QivSdk::CTime::GetUTCTime_Ms();
    const auto seconds = static_cast<time_t>(now / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    return Qiv::Format("[%04d-%02d-%02d %02d:%02d:%02d.%03d]", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now % 1000));
}

const char* LevelTag(int level)
{
    switch (level) {
    case kLogError:
        return "[ERROR  ] ";
    case kLogWarning:
        return "[WARNING] ";
    case kLogInfo:
        return "[INFO   ] ";
    default:
        return "";
    }
}

std::string PaddedText(const std::string& header, int level, const char* format, va_list arguments)
{
    std::string text = header + LevelTag(level) + Qiv::LogText(Qiv::FormatV(format, arguments));
    text.resize(std::clamp(text.size(), kPaddedWidth, kMaxWidth), ' ');
    return text;
}

std::string After(char separator, std::string_view path)
{
    return std::string(path.substr(path.rfind(separator) + 1));
}

void Append(const LogFile& file, const char* text, const char* mode = "a+e")
{
    if (FILE* stream = std::fopen(file.path.c_str(), mode)) {
        std::fputs(text, stream);
        std::fclose(stream);
    }
}

void Emit(const LogFile& file, const std::string& text, const char* consoleEnding)
{
    CCriLock lock(State().lock);
    std::printf("%s%s", text.c_str(), consoleEnding);
    std::fflush(stdout);
    if (file.enabled)
        Append(file, text.c_str());
}

void PrintLongLine(const LogFile& file, int level, const char* source, int line, const char* format, va_list arguments)
{
    const std::string header =
        Qiv::Format("[info-qiv] %s[tid:0x%08x]", Timestamp().c_str(), static_cast<uint32_t>(pthread_self()));
    const std::string suffix = Qiv::Format("   (%s,%d)\n", After('/', source).c_str(), line);
    Emit(file, PaddedText(header, level, format, arguments) + suffix, "\n");
}

void SetFile(LogFile& file, const char* path, size_t maxLength, bool enabled)
{
    CCriLock lock(State().lock);
    file = {std::string(Qiv::TextOf(path, maxLength)), enabled};
}

} // namespace

void setLogLevel(int level)
{
    gDebugLogLevel = level;
}

void setLogPath(const char* path, int bPrint)
{
    SetFile(State().file, path, kMaxPath, bPrint == 1);
}

void SetTarvelP2PLogPath(const char* path, int bPrint)
{
    SetFile(State().p2pFile, path, kMaxP2PPath, bPrint != 0);
}

CQivLog* CQivLog::Instantialize()
{
    static CQivLog instance;
    return &instance;
}

int CQivLog::IosPrintLog(int level, const char* file, int line, const char* format, ...)
{
    if (level > gDebugLogLevel)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    PrintLongLine(State().file, level, file, line, format, arguments);
    va_end(arguments);
    return 1;
}

int CQivLog::QIVP2P_IosPrintLog(int level, const char* file, int line, const char* format, ...)
{
    if (level > gDebugLogLevel)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    PrintLongLine(State().p2pFile, level, file, line, format, arguments);
    va_end(arguments);
    return 1;
}

int CQivLog::PrintLog(int level, const char* file, int line, const char* format, ...)
{
    if (level > gDebugLogLevel)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = PaddedText(Timestamp(), level, format, arguments);
    va_end(arguments);
    Emit(State().file, text + Qiv::Format("----%s,%d\n", After('\\', file).c_str(), line), "");
    return 1;
}

void CQivLog::SaveLog(const char* text)
{
    CCriLock lock(State().lock);
    Append(State().file, text);
}

void CQivLog::QIVP2P_SaveLog(const char* text)
{
    CCriLock lock(State().lock);
    Append(State().p2pFile, text);
}

void CQivLog::SaveLog10M(const char* text)
{
    CCriLock lock(State().lock);
    std::error_code error;
    const bool full = std::filesystem::file_size(State().file.path, error) > kRestartSize && !error;
    Append(State().file, text, full ? "w+e" : "a+e");
}
