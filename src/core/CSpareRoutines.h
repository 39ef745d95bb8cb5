#pragma once

#include "core/CCoreWorker.h"

// The worker's routines that nothing starts or calls. Whoever runs one of the thread bodies joins it before the
// worker is destroyed; each ends with its run flag, and at the quit.
class CSpareRoutines {
public:
    explicit CSpareRoutines(CCoreWorker& worker) : m_worker(worker) {}

    // Greets the page every 30 s.
    void HelloThread();
    // Runs the quit once the page's keep-alive is overdue, or when its flag is cleared.
    void CheckHelloThread();
    // Asks the page to connect again every 10 s, unless its last login chose the live stream server.
    void ServiceCheckThread();
    // Reports a firmware upgrade as done after 190 s.
    void FwUpgradeFakeNotifyThread();

    // Pumps that need no CW_ messages. The second drops sound for a while after the page has said twice that it is
    // full.
    void GetVideoDataThread();
    void GetAudioDataThread();

    // Each returns the send's result, or 0 when there is no connection.
    int Hello() const;
    int TellWebToConnectServiceAgain() const;
    int EventRecordOpen() const;
    int ResponseCmdAudio(int result) const;
    int ResponseCmdOpenRecordPath(int result) const;

    int H264Stream(char* buffer, int size, int* length) const;
    static void RecvTalkData(int, const unsigned char* data, int length, void* worker);

    // The offset of the first start code (00 00 01) of an IDR slice, or of the last three bytes when there is none.
    static int GetIDROffset(const char* buffer, int length);

    static std::wstring GetConfigPath();
    // Beware: true means that the folder is still missing.
    static bool CreateDir(const wchar_t* folder);
    static void UpperUnicode(wchar_t* text);

    // Hooks with nothing behind them on this platform. They leave their outputs alone.
    static void MediaThreadWork() {}
    static void WaveInStartup() {}
    static void ServiceChecker() {}
    static void FakeFwUpgradeResultMsg() {}
    static int PCSoundAlarmThread(void*) { return 1; }
    static bool H265DevCheck() { return false; }
    static int H265Stream(char*, int*) { return 0; }
    static bool SelectFile(char*, int*) { return false; }
    static int SDManager(const char*) { return 0; }
    static int OpenPath(const wchar_t*) { return 0; }
    static int GetFileSizeByPath(const wchar_t*) { return 0; }
    static int GetCountOfProcessor() { return 2; }
    static void Utf8ToUnicode(const char*, int, wchar_t*, int&) {}
    static void UnicodeToUtf8(const wchar_t*, int, char*, int&) {}
    static void AnsiToUnicode(const char*, int, wchar_t*, int&) {}
    static void UnicodeToAnsi(const wchar_t*, int, char*, int&) {}
    static void AnsiToUtf8(const char*, int, char*, int&) {}
    static void Utf8ToAnsi(const char*, int, char*, int&) {}

private:
    // False when the quit cut it short.
    bool Pause(Qiv::Clock::duration time) const;
    bool PageIsFull();
    int SendOrLog(Qiv::Response id, const char* name) const;

    CCoreWorker& m_worker;
};
