#pragma once

enum LogErrorLevel : int { kLogSilent = 0, kLogError = 1, kLogWarning = 2, kLogInfo = 3, kLogVerbose = 4 };

// Lines up to this level are printed. It starts at kLogVerbose.
void setLogLevel(int level);

// Lines are also appended to `path` while `bPrint` is 1.
void setLogPath(const char* path, int bPrint);

// The same for the P2P log, while `bPrint` is not 0.
void SetTarvelP2PLogPath(const char* path, int bPrint);

// The SDK's log, on standard output. Any thread may write to it, through the macros below. No secret goes in.
class CQivLog {
public:
    static CQivLog* Instantialize();

    // Each returns 1 when the line was printed and 0 when its level is filtered out.
    [[gnu::format(printf, 4, 5)]] static int IosPrintLog(int level, const char* file, int line, const char* format,
                                                         ...);
    [[gnu::format(printf, 4, 5)]] static int QIVP2P_IosPrintLog(int level, const char* file, int line,
                                                                const char* format, ...);
    // A shorter line, without the thread.
    [[gnu::format(printf, 4, 5)]] static int PrintLog(int level, const char* file, int line, const char* format, ...);

    // Append to the log file, and to the P2P log file. A file that cannot be opened is passed over in silence.
    static void SaveLog(const char* text);
    static void SaveLogToFile(const char* text) { SaveLog(text); }
    static void QIVP2P_SaveLog(const char* text);
    static void QIVP2P_SaveLogToFile(const char* text) { QIVP2P_SaveLog(text); }

    // As SaveLog, but a file above 10 MiB is emptied first.
    static void SaveLog10M(const char* text);
};

#define QIV_LOG(level, ...) ::CQivLog::IosPrintLog(level, __FILE__, __LINE__, __VA_ARGS__)
#define QIV_LOG_ERROR(...) QIV_LOG(kLogError, __VA_ARGS__)
#define QIV_LOG_WARNING(...) QIV_LOG(kLogWarning, __VA_ARGS__)
#define QIV_LOG_INFO(...) QIV_LOG(kLogInfo, __VA_ARGS__)
#define QIV_LOG_VERBOSE(...) QIV_LOG(kLogVerbose, __VA_ARGS__)
// For a line that names a place its caller hands on, a std::source_location.
#define QIV_LOG_AT(level, where, ...)                                                                                  \
    ::CQivLog::IosPrintLog(level, (where).file_name(), static_cast<int>((where).line()), __VA_ARGS__)
