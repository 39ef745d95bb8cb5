// The exports that start and stop the SDK, and that make and end handles.
#include "qiv/sdk.h"

#include "base/CTick.h"
#include "base/Text.h"
#include "media/decode/DecoderManager.h"
#include "p2p/p2p.h"
#include "sdk/api/Call.h"
#include "sdk/camera/idlink/IdLinkLibrary.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "sdk/camera/protocol/CIPCFactory.h"
#include "sdk/nvr/device/CNvrApiImpl.h"
#include "sdk/registry/CDevFactory.h"

#include <csignal>

using namespace QivSdk;

namespace {

std::mutex g_startMutex;

// A send on a connection that the peer has closed must fail, not end the process. An application's own choice stays.
void SurviveBrokenPipes()
{
    struct sigaction action {};
    if (sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
        return;
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

// The P2P transport's lines, which bring their own time and sender, go to the SDK's log.
void LogP2pLine(const char* text, int length)
{
    const std::string_view line(text, length);
    QIV_LOG_INFO("%.*s", static_cast<int>(line.size() - line.ends_with('\n')), line.data());
}

} // namespace

int QivSdk_Init()
{
    return Guarded(0, [] {
        QIV_LOG_INFO("QivSdk_Init");
        std::lock_guard lock(g_startMutex);
        if (CHandleManager::IsInit())
            return 0;
        CHandleManager::Init();
        CDevFactory::Register<CNvrApiImpl>(DEVTYPE_NVR);
        SurviveBrokenPipes();
        DecoderManager::InitDecordManager();
        CTick::GetInstance();
        CDevSearch::GetInstance();
        p2p_init(LogP2pLine); // Without it only the cameras of that road are out of reach.
        return StartIdLinkLibrary() ? 1 : 0;
    });
}

void QivSdk_DeInit()
{
    Guarded(0, [] {
        QIV_LOG_INFO("QivSdk_DeInit");
        std::lock_guard lock(g_startMutex);
        if (CHandleManager::IsDeInit())
            return 0;
        CHandleManager::ReleaseInstance();
        p2p_uninit();
        CDevSearch::ReleaseInstance();
        StopIdLinkLibrary();
        CTick::ReleaseInstance();
        DecoderManager::ReleaseDecordManager();
        return 0;
    });
}

int QivSdk_ReInitP2P()
{
    return Guarded(0, [] {
        QIV_LOG_INFO("QivSdk_ReInitP2P");
        std::lock_guard lock(g_startMutex);
        if (!CHandleManager::IsInit())
            return 0;
        Protocol::CIPCFactory::SetIdLinkReInitState(QIV_TRUE);
        Protocol::CIPCFactory::WaitQuitIdLink();
        StopIdLinkLibrary();
        const bool isStarted = StartIdLinkLibrary();
        Protocol::CIPCFactory::SetIdLinkReInitState(QIV_FALSE);
        return isStarted ? 1 : 0;
    });
}

void QivSdk_SetLogLevel(int level)
{
    setLogLevel(level);
}

void QivSdk_SetP2PLogLevel(int level)
{
    p2p_log_set_level(level);
}

void QivSdk_SetLogPath(const char* path, int enable)
{
    setLogPath(path, enable);
}

void QivSdk_SetQivP2PLogPath(const char* path, int enable)
{
    SetTarvelP2PLogPath(path, enable);
}

int QivSdk_Discovery(QIVDISCOVERY_NODE* nodes, int* count, int time)
{
    return Guarded(QIVCMDRET_UNKNOWN, [&]() -> int {
        QIV_LOG_INFO("QivSdk_Discovery time=%d", time);
        return nodes && count ? CDevSearch::GetInstance()->GetSearchNode(nodes, count) : QIVCMDRET_ARGS_ERROR;
    });
}

QIVHANDLE QivSdk_Create3(const char* ip, const char* ddns, const char* uid, const char* usr, const char* pwd,
                         unsigned short webPort, unsigned short mediaPort, unsigned short ddnsWebPort,
                         unsigned short ddnsMediaPort, const char* mac, QIVDEV_TYPE type,
                         QIVIPC_CONNECTTION_TYPE connectType, QIVSTREAM_TYPE streamType)
{
    Protocol::tagUsrInfo info{.webPort = webPort,
                              .mediaPort = mediaPort,
                              .ipWebPort = webPort,
                              .ipMediaPort = mediaPort,
                              .ddnsWebPort = ddnsWebPort,
                              .ddnsMediaPort = ddnsMediaPort,
                              .connectType = connectType,
                              .streamType = streamType};
    Qiv::CopyText(info.ddns, Qiv::TextOf(ddns));
    Qiv::CopyText(info.url, Qiv::TextOf(ip));
    Qiv::CopyText(info.ip, Qiv::TextOf(ip));
    Qiv::CopyText(info.uid, Qiv::TextOf(uid));
    Qiv::CopyText(info.usr, Qiv::TextOf(usr));
    Qiv::CopyText(info.pwd, Qiv::TextOf(pwd));
    Qiv::CopyText(info.mac, Qiv::TextOf(mac));

    uint32_t handle = 0;
    const bool isMade = Guarded(false, [&] {
        CDevFactory::Register<CApiImpl>(DEVTYPE_IPC);
        auto* camera = static_cast<CApiImpl*>(CHandleManager::CreateApiManager(handle, DEVTYPE_IPC));
        LogEntry("QivSdk_Create3", handle);
        return camera && camera->Init(info, type);
    });
    if (isMade)
        return handle;
    QivSdk_Release(handle);
    return QIVCMDRET_API_HANDLE_ERROR;
}

void QivSdk_Release(QIVHANDLE handle)
{
    LogEntry(__func__, handle);
    Guarded(0, [&] {
        CHandleManager::DeleteApiManager(handle, DEVTYPE_IPC);
        return 0;
    });
}

int QivSdk_CheckHandle(QIVHANDLE handle, QIVHANDLE_STATE* state)
{
    LogEntry(__func__, handle);
    return Guarded(QIVCMDRET_UNKNOWN, [&] { return CHandleManager::CheckState(handle, state); });
}

int QivSdk_RetainHandle(QIVHANDLE handle, QIVHANDLE_STATE* state)
{
    LogEntry(__func__, handle);
    return Guarded(QIVCMDRET_UNKNOWN, [&] { return CHandleManager::RetainHandle(handle, state); });
}
