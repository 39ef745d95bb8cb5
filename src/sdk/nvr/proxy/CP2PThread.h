#pragma once

#include "base/CThread.h"
#include "base/Poll.h"
#include "sdk/nvr/RdtState.h"
#include "sdk/nvr/proxy/CSOCKManager.h"
#include "sdk/nvr/proxy/RelayFrame.h"

namespace QivSdk {

// A relay: carries the streams of local clients over the RDT channels of one session, and back. Each channel that it
// serves has two threads. Its clients' connections end with it. One thread owns it.
class CP2PThread {
public:
    // Hears at most once of each channel's failure, on a relay thread, and never after userQuit.
    using ErrorCallback = void (*)(int failedKind, void* user);

    ~CP2PThread();

    // Before threadInit.
    void setP2PThreadcb(ErrorCallback callback, void* user);

    // Starts serving the channels of `kind`, those of the first client's session.
    int threadInit(proxyRDTInfo client, RDTTYPE kind);
    // A client's role decides which channel carries it.
    int addRdtInfo(proxyRDTInfo client);
    void DelScketByRdtAndUID(RDTTYPE kind, const std::string& uid);

    int userQuit();
    void threadDeinit();

private:
    // What differs between the two channels' log lines.
    struct LogTexts;

    struct Lane {
        const RDTTYPE kind;
        const LogTexts& log;
        int rdt = -1;
        CSOCKManager clients;
        Qiv::CWakeup clientAdded;
        std::stop_source quit;
        CThread fromClients;
        CThread fromRdt;
    };

    void Start(Lane& lane, int rdt);
    void ReportFailure(Lane& lane);

    void RecvFromClientWork(Lane& lane);
    bool RelayFromClient(Lane& lane, const rdtSock& client, std::span<uint8_t> buffer);
    int SendToRDT(Lane& lane, Qiv::ByteView frame);
    bool SendHeartbeat(Lane& lane);

    void RecvFromRDTWork(Lane& lane);
    bool Deliver(Lane& lane, const RelayFrame& frame);
    static int SendToClient(int fd, Qiv::ByteView data, const std::stop_token& quit);

    static const LogTexts kCtrlTexts;
    static const LogTexts kMediaTexts;

    std::string m_uid;
    IRdtSession* m_session = nullptr;
    ErrorCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    Lane m_ctrl{RDTTYPE_CTRL, kCtrlTexts};
    Lane m_media{RDTTYPE_MEDIA, kMediaTexts};
};

} // namespace QivSdk
