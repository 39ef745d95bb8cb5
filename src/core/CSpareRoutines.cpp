#include "core/CSpareRoutines.h"

#include "core/CoreLog.h"
#include "core/FileHandleManager.h"

#include <cwctype>

using Qiv::Response;
using namespace std::chrono_literals;

namespace {

// In milliseconds of processor time.
constexpr unsigned long kHelloLate = 60'000;
constexpr unsigned long kHelloOverdue = 300'000;
constexpr unsigned kDropSoundFor = 500;

constexpr unsigned long kBadChecksPerReport = 500;

} // namespace

bool CSpareRoutines::Pause(Qiv::Clock::duration time) const
{
    return Qiv::PauseUntil(m_worker.m_quitting.get_token(), Qiv::After(time));
}

void CSpareRoutines::HelloThread()
{
    m_worker.m_spare.bHelloRun = true;
    CORE_LOG("hello thread begin");
    do {
        CORE_LOG("hello at %lu", GetTickCount());
        Hello();
    } while (Pause(30s) && m_worker.m_spare.bHelloRun);
    CORE_LOG("hello thread end");
}

void CSpareRoutines::CheckHelloThread()
{
    auto& state = m_worker.m_spare;
    state.bCheckHelloRun = true;
    CORE_LOG("check hello thread begin");
    do {
        const unsigned heard = state.dwTick;
        const unsigned now = GetTickCount();
        const unsigned silence = now - heard;
        if (silence > kHelloOverdue) {
            CORE_LOG("checkhello check timeout (%u - %u = %u)", now, heard, silence);
            break;
        }
        if (silence > kHelloLate)
            CORE_LOG("check warning, for dwTick:%u,pCore->m_dwTick:%u,secs:%u", now, heard, silence / 1000);
    } while (Pause(5s) && state.bCheckHelloRun);

    state.bHelloRun = false;
    m_worker.Quit();
    CORE_LOG("checkhello thread end");
}

void CSpareRoutines::ServiceCheckThread()
{
    auto& state = m_worker.m_spare;
    if (state.bServiceCheckRun.exchange(true))
        return;
    CORE_LOG("ServiceCheckThread start");

    for (unsigned long badChecks = 0; Pause(20ms) && state.bServiceCheckRun;) {
        if (state.iServiceType == CCoreWorker::kLiveService && qiv_get_LIVE_state(m_worker.m_pLive.get()) == 0) {
            badChecks = 0;
        } else if (++badChecks % kBadChecksPerReport == 0) {
            CORE_LOG("Service has problem, tell web,iCount:%lu", badChecks);
            TellWebToConnectServiceAgain();
        }
    }
    CORE_LOG("ServiceCheckThread stop");
}

void CSpareRoutines::FwUpgradeFakeNotifyThread()
{
    const Qiv::Deadline done = Qiv::After(190s);
    while (Pause(100ms) && !m_worker.m_spare.bFwNotifyStop) {
        if (Qiv::Clock::now() >= done) {
            CORE_LOG("fw upgrad time!");
            m_worker.m_page.Reply(Response::Msg4FwUpgradeResult, {{"result", 0}});
            return;
        }
    }
}

void CSpareRoutines::GetVideoDataThread()
{
    auto& run = m_worker.m_spare.bVideoDataThreadRun;
    if (run.exchange(true))
        return;

    std::vector<char> buffer(CCoreWorker::kVideoBufferSize);
    int length = 0;
    do {
        H264Stream(buffer.data(), CCoreWorker::kVideoBufferSize, &length);
        m_worker.PutMedia(buffer.data(), length);
    } while (Pause(length > 0 ? 0ms : 5ms) && run);
}

void CSpareRoutines::GetAudioDataThread()
{
    auto& run = m_worker.m_spare.bAudioDataThreadRun;
    if (run.exchange(true))
        return;

    bool dropped = false;
    do {
        char* record = nullptr;
        int length = 0;
        int extra = 0;
        const bool came = QivSdk_GetAudioData2(m_worker.m_device.Handle(), &record, &length, &extra) == QIVCMDRET_OK;
        dropped = came && PageIsFull();
        if (came && !dropped)
            m_worker.PutMedia(record, length);
    } while (Pause(dropped ? 1ms : 5ms) && run);
}

bool CSpareRoutines::PageIsFull()
{
    auto& state = m_worker.m_spare;
    if (!state.bBufferFull || state.dwBufferFullCount <= 1)
        return false;
    if (static_cast<unsigned>(GetTickCount()) - state.dwBufferFullTick < kDropSoundFor)
        return true;
    state.bBufferFull = false;
    return false;
}

int CSpareRoutines::SendOrLog(Response id, const char* name) const
{
    if (!m_worker.m_page.Connection())
        CORE_LOG("%s pointer is null", name);
    return m_worker.m_page.Reply(id);
}

int CSpareRoutines::Hello() const
{
    return SendOrLog(Response::Hello, "hello");
}

int CSpareRoutines::TellWebToConnectServiceAgain() const
{
    const bool live = m_worker.m_spare.iServiceType == CCoreWorker::kLiveService;
    return SendOrLog(live ? Response::ConnectLiveAgain : Response::ConnectRtmpAgain, "rtmpAgain");
}

int CSpareRoutines::EventRecordOpen() const
{
    return m_worker.m_page.Reply(Response::RecordOpen);
}

int CSpareRoutines::ResponseCmdAudio(int result) const
{
    return m_worker.m_page.Reply(Response::CmdAudio, {{"result", result}});
}

int CSpareRoutines::ResponseCmdOpenRecordPath(int result) const
{
    return m_worker.m_page.Reply(Response::CmdOpenRecordPath, {{"result", result}});
}

int CSpareRoutines::H264Stream(char* buffer, int size, int* length) const
{
    *length = 0;
    return QivSdk_GetRawData(m_worker.m_device.Handle(), buffer, size, length);
}

void CSpareRoutines::RecvTalkData(int, const unsigned char* data, int length, void* worker)
{
    if (worker)
        QivSdk_SendTalkData(static_cast<CCoreWorker*>(worker)->m_device.Handle(), reinterpret_cast<const char*>(data),
                            length);
}

int CSpareRoutines::GetIDROffset(const char* buffer, int length)
{
    constexpr int kIdrSlice = 5;
    int i = 0;
    while (i + 3 < length &&
           !(buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 1 && (buffer[i + 3] & 0x1f) == kIdrSlice))
        ++i;
    return i;
}

std::wstring CSpareRoutines::GetConfigPath()
{
    return FileHandleManager::getWCharFromString(FileHandleManager().ReadDocumentContent()).value_or(L"");
}

bool CSpareRoutines::CreateDir(const wchar_t* folder)
{
    const auto path = FileHandleManager::getStringFromWChar(folder);
    return !path || !FileHandleManager::JudgePathOrFile(FileHandleManager::CreateFilePath(*path));
}

void CSpareRoutines::UpperUnicode(wchar_t* text)
{
    for (; *text != L'\0'; ++text)
        *text = static_cast<wchar_t>(std::towupper(*text));
}
