#pragma once

#include "base/CMsgThread.h"
#include "base/CSignal.h"
#include "base/Locks.h"
#include "core/CDeviceSlot.h"
#include "core/CPageLink.h"
#include "core/CRecordControl.h"
#include "core/Session.h"
#include "qiv/live.h"
#include "qiv/websocket.h"
#include "sdk/api/Wait.h"
#include "websocket/PageJson.h"

#include <atomic>
#include <functional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

using QivSdk::CMsgThread;

// A page command on its way to the control thread, or one of the CW_ messages to a pump.
struct tagCTRLMSG {
    uint32_t id = 0;
    Qiv::CPageObject arguments; // the command's "cmdObject"
    const I_Sock* sender = nullptr;
};

struct tagEVTMSG {
    uint32_t id = 0;
};

enum : uint32_t { CW_QUIT = 256, CW_BUSY = 257, CW_IDLE = 258 };

// The core: serves one page and one camera at a time. docs/page-protocol.md describes what it speaks.
//
// Connection threads only post commands. The control thread runs them against the SDK, one at a time and in order;
// the event thread forwards the camera's events; two pumps carry video and audio to the live stream server.
// Each group below is defined in the file named above it.
class CCoreWorker {
public:
    // CCoreWorker.cpp. Construction starts the live stream server; the SDK and the threads wait for the first frame.
    CCoreWorker();
    ~CCoreWorker();

    void SetManagerPort(int port) { m_iManagerPort = port; }
    void SetGroupId(unsigned groupId) { m_dwGroupId = groupId; }
    void SetMyPort(int port) { m_iMyPort = port; }
    void SetWebSvrHandle(CWebSvr* server) { m_pWebSvr = server; }

    // The orderly quit: ends the device and the threads, tells the manager and stops the web server.
    // It may be repeated, from any thread but the worker's own.
    void Quit();

    // Quits unless a page has connected by then: a core that nobody came for must not run for good.
    void AwaitPage(Qiv::Deadline deadline);

    // Whether the quit gave up on a thread. Destroying the worker would then wait for it.
    bool HasStuckThread() const { return m_bStuck; }

    // Ends the hello routines and restarts their clock.
    void KeepAlive();

    // CoreCommands.cpp. The web server's callback; the context is the worker.
    static int DelegateMethod(int type, I_Sock* connection, char* data, int length, void** context);

    // CoreEvents.cpp. Acts on one of the camera's events.
    void Dispatch(const QIVEVET_DATA& event);

private:
    friend class CSpareRoutines;

    struct CommandRow;
    struct EventRow;

    static constexpr uint32_t kCtrlQuit = 30006;
    static constexpr uint32_t kEventQuit = 30007;
    static constexpr int kRtmpService = 1;
    static constexpr int kLiveService = 2;
    static constexpr int kVideoBufferSize = 2 * 1024 * 1024;

    // CCoreWorker.cpp
    void PrepareService(int flags);
    bool StartService(int flags);
    void StopService(int flags);
    void Init();
    void Deinit();
    void WebTellQuit();
    void WatchForPage(const std::stop_token& stop, Qiv::Deadline deadline);
    // Its steps are logged under `caller`, the quit that runs it.
    void Leave(const char* caller);
    void TellQuit() const;

    // CoreCommands.cpp
    static std::span<const CommandRow> Commands();
    void DoWebSocketMethod(I_Sock* connection, const char* text);
    void CtrlThreadWork();
    void AliveKeeper();
    void FlashBufferFull();
    void FlashBufferEmpty();

    // CoreLogin.cpp
    struct LoginOutcome;
    void DoCmdLogin(const tagCTRLMSG& command);
    void DoCmdLoginAgain(const tagCTRLMSG& command);
    void DoCmdLogout(const tagCTRLMSG& command);
    LoginOutcome LogIn(const tagCTRLMSG& command);
    void ReadCamera(const tagCTRLMSG& command, LoginOutcome& outcome);
    void AdmitHeldDevice();
    void FailHeldLogin(int result);
    void DropDevice(int timeout);
    void ResponseProductInfo() const;
    void ResponseMsgInitInfo() const;
    int RecordState(int fallback) const;

    // CoreMedia.cpp
    void DoCmdOpenVideo(const tagCTRLMSG& command);
    void DoCmdCloseVideo(const tagCTRLMSG& command);
    void DoCmdAudio(const tagCTRLMSG& command);
    void DoCmdTalk(const tagCTRLMSG& command);
    void DoCmdRecord(const tagCTRLMSG& command);
    void OpenAudio(int streamType, int timeout);
    void CloseAudio(int timeout);
    int OpenTalk(int timeout);
    int CloseTalk(int timeout);
    void SendTalk(const char* data, int size) const;
    void ResponseMsgAfterOpenVideoSuccess() const;

    // CorePumps.cpp
    using Pump = CMsgThread<tagCTRLMSG>;
    using SetSink = bool (*)(QIVHANDLE, QivSdk::MediaSink);
    void TellPump(Pump& pump, uint32_t id);
    void VideoThreadWork();
    void AudioThreadWork();
    void RunPump(Pump& pump, const std::string& name, SetSink setSink);
    void PutMedia(const char* record, int length) const;

    // CoreRequests.cpp
    void DoCmdCgi(const tagCTRLMSG& command);
    void DoCmdSnap(const tagCTRLMSG& command);
    void DoCmdSearchDevIPAndPort(const tagCTRLMSG& command);
    void DoCmdSDManager(const tagCTRLMSG& command);

    // CoreFiles.cpp
    void DoCmdSelectFile(const tagCTRLMSG& command);
    void DoCmdGetFileSize(const tagCTRLMSG& command);
    void DoCmdFirmwareUpgrade(const tagCTRLMSG& command);
    void DoCmdImportConfigFile(const tagCTRLMSG& command);
    void DoCmdSaveRecordPath(const tagCTRLMSG& command);
    void DoCmdGetRecordPath(const tagCTRLMSG& command);
    void DoCmdOpenRecordPath(const tagCTRLMSG& command);
    void DoCmdSelectRecordPath(const tagCTRLMSG& command);

    // CoreEvents.cpp
    static std::span<const EventRow> Events();
    void EventThreadWork();

    // Set before the web server runs.
    int m_iMyPort = 0;
    int m_iManagerPort = 0;
    int m_iRtmpPort = 0;
    int m_iLivePort = 0;
    unsigned m_dwGroupId = 0;
    CWebSvr* m_pWebSvr = nullptr;
    std::unique_ptr<CLiveCenter, void (*)(CLiveCenter*)> m_pLive{nullptr, qiv_destory_LIVE_instance};

    Qiv::CPageLink m_page;
    Qiv::CDeviceSlot m_device;
    Qiv::SharedSession m_session;
    Qiv::CRecordControl m_recording{m_device, m_session, m_page};

    // Held by a login and by each event, so that a login's replies come before the events that it causes.
    std::mutex m_loginGate;
    // Under the gate: the login whose device is withheld while the SDK goes on logging in to it.
    std::optional<tagCTRLMSG> m_heldLogin;
    // Under the gate: the events that the withheld device's session brought, each id once, for after its admission.
    std::vector<QIVEVET_DATA> m_heldEvents;

    // The control thread's own.
    bool m_bEnableAudio = false;
    bool m_bEnableTalk = false;

    // Kept up for the routines of CSpareRoutines, which nothing starts.
    struct {
        std::atomic<unsigned> dwTick, dwBufferFullTick, dwBufferFullCount, iServiceType;
        std::atomic<bool> bBufferFull, bFwNotifyStop;
        std::atomic<bool> bHelloRun, bCheckHelloRun, bServiceCheckRun, bVideoDataThreadRun, bAudioDataThreadRun;
    } m_spare;

    WCritical m_csWorker; // serialises Init and the quits
    std::atomic<bool> m_bInit = false;
    std::atomic<bool> m_bStuck = false;
    std::stop_source m_quitting;
    Qiv::CSignal m_pageCame;

    // Last, so that they are joined before anything they use goes.
    CMsgThread<tagCTRLMSG> m_ctrlThread;
    CMsgThread<tagEVTMSG> m_eventThread;
    Pump m_videoThread;
    Pump m_audioThread;
    std::jthread m_pageWatch;
};
