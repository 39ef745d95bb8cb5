// The worker's life: its services, the start on the first frame, and the orderly quit.
#include "core/CCoreWorker.h"

#include "base/Settings.h"
#include "core/CoreLog.h"
#include "core/Ports.h"
#include "platform/QKInputAudio.h"
#include "platform/SystemLog.h"
#include "sdk/net/ConnectionReport.h"

#include <cstring>

namespace {

constexpr std::chrono::seconds kThreadPatience{60};

} // namespace

CCoreWorker::CCoreWorker()
{
    FileHandle();
    if (const int error = CORE_LOG("CCoreWorker begin")) {
        Qiv::Complain("cannot write to %s (%s): no log, and no recordings there; set QIV_DATA_DIR",
                      Qiv::Settings::Get().dataDir.c_str(), std::strerror(error));
    }
    CORE_LOG("CCoreWorker create stream");
    KeepAlive();
    PrepareService(kRtmpService | kLiveService);
    CORE_LOG("CCoreWorker startup");
}

CCoreWorker::~CCoreWorker()
{
    CORE_LOG("[%d]  ~CCoreWorker begin", m_iMyPort);
    if (m_ctrlThread.IsThreadRun())
        Deinit();
    m_spare.bFwNotifyStop = true;
    m_spare.bHelloRun = m_spare.bServiceCheckRun = false;

    // The SDK stays started: the process ends with the worker, and its devices were released above.
    CORE_LOG("[%d]  ~CCoreWorker end", m_iMyPort);
}

void CCoreWorker::KeepAlive()
{
    m_spare.bHelloRun = m_spare.bCheckHelloRun = false;
    m_spare.dwTick = GetTickCount();
}

void CCoreWorker::PrepareService(int flags)
{
    if (flags & kRtmpService) {
        CORE_LOG("PrepareService RTMP begin");
        m_iRtmpPort = Qiv::GenRtmpPort();
        StartService(kRtmpService);
        CORE_LOG("PrepareService RTMP end %08x", 0);
    }
    if (flags & kLiveService) {
        CORE_LOG("PrepareService LIVE begin");
        m_pLive.reset(qiv_create_LIVE_instance());
        m_iLivePort = Qiv::BindSomePort(Qiv::GenLivePort, [this](unsigned short port) {
            qiv_set_LIVE_info(m_pLive.get(), port);
            return StartService(kLiveService);
        });
        if (m_iLivePort == 0)
            Qiv::Complain("found no free port for live video");
        CORE_LOG("PrepareService LIVE end %08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pLive.get())));
    }
}

// There is no RTMP service: its port is only reported.
bool CCoreWorker::StartService(int flags)
{
    return !(flags & kLiveService) || qiv_start_LIVE_service(m_pLive.get()) == 0;
}

void CCoreWorker::StopService(int flags)
{
    if (flags & kRtmpService) {
        CORE_LOG("stop rtmp begin");
        CORE_LOG("stop rtmp end");
    }
    if (flags & kLiveService)
        qiv_stop_LIVE_service(m_pLive.get());
}

void CCoreWorker::Init()
{
    CCriLock lock(m_csWorker);
    if (m_bInit || m_quitting.stop_requested())
        return;
    CORE_LOG("CoreWork init begin");
    m_bInit = true;

    QivSdk_SetLogLevel(0);
    // The SDK's log is silent, but why the camera cannot be reached belongs in ours while the login still waits.
    QivSdk::SetConnectionFailureListener(
        [](const std::string& reason) { CORE_LOG_FOR("ConnectCamera", "%s", reason.c_str()); });
    QivSdk_Init();
    // The P2P transport starts at its own level, whatever was set before, and writes its start to the SDK's log;
    // from here on it is as silent as the SDK.
    QivSdk_SetP2PLogLevel(0);

    m_ctrlThread.Start("CtrlThread", [this](const std::stop_token&) { CtrlThreadWork(); });
    m_eventThread.Start("EventThread", [this](const std::stop_token&) { EventThreadWork(); });
    m_videoThread.Start("VideoThread", [this](const std::stop_token&) { VideoThreadWork(); });
    m_audioThread.Start("AudioThread", [this](const std::stop_token&) { AudioThreadWork(); });
    CORE_LOG("CoreWork init end");
}

// Commands that are already queued still run, but find no device and so never wait for a camera.
void CCoreWorker::Deinit()
{
    m_spare.bBufferFull = m_spare.bVideoDataThreadRun = m_spare.bAudioDataThreadRun = m_spare.bFwNotifyStop = false;
    m_spare.bHelloRun = m_spare.bCheckHelloRun = m_spare.bServiceCheckRun = false;

    m_device.Close(); // The release closes a recording's file.
    QKInputAudio::shareInstance().ReleaseAudio();

    m_ctrlThread.PostMsg({kCtrlQuit});
    m_eventThread.PostMsg({kEventQuit});
    TellPump(m_videoThread, CW_QUIT);
    TellPump(m_audioThread, CW_QUIT);
    CORE_LOG("m_bCtrlThreadMustQuit set true begin");
    m_quitting.request_stop();
    CORE_LOG("m_bCtrlThreadMustQuit set true end");

    const std::pair<const char*, QivSdk::CThread*> threads[] = {
        {"ctrl", &m_ctrlThread}, {"event", &m_eventThread}, {"video", &m_videoThread}, {"audio", &m_audioThread}};
    const bool gaveUpBefore = m_bStuck;
    for (const auto& [name, thread] : threads) {
        if (!gaveUpBefore && !thread->WaitFinished(Qiv::After(kThreadPatience)))
            m_bStuck = true;
        CORE_LOG("%s thread quit already", name);
    }
}

void CCoreWorker::AwaitPage(Qiv::Deadline deadline)
{
    m_pageWatch = std::jthread([this, deadline](const std::stop_token& stop) { WatchForPage(stop, deadline); });
}

void CCoreWorker::WatchForPage(const std::stop_token& stop, Qiv::Deadline deadline)
{
    if (!m_pageCame.Wait(stop, deadline) && !stop.stop_requested()) {
        CORE_LOG("no page came, quit");
        Quit();
    }
}

void CCoreWorker::Quit()
{
    CCriLock lock(m_csWorker);
    CORE_LOG("quit begin");
    Leave(__func__);
    CORE_LOG("quit end");
}

void CCoreWorker::WebTellQuit()
{
    CCriLock lock(m_csWorker);
    CORE_LOG("web tell me quit begin");
    Leave(__func__);
    CORE_LOG("web tell me quit end");
}

void CCoreWorker::Leave(const char* caller)
{
    Deinit();
    CORE_LOG_FOR(caller, "Deinit complete");
    TellQuit();
    CORE_LOG_FOR(caller, "TellQuit complete");
    WebSocketUserQuit(m_pWebSvr);
    CORE_LOG_FOR(caller, "WebSocketUserQuit");
}

void CCoreWorker::TellQuit() const
{
    Qiv::TellCoreManagerLeaving(m_iManagerPort, m_iMyPort, m_dwGroupId);
}
