#pragma once

#include "base/CThread.h"
#include "sdk/nvr/RdtState.h"
#include "sdk/nvr/proxy/CProxyPort.h"

#include <atomic>

namespace QivSdk {

// Makes a recorder that is known only by its UID look like a TCP server on two loopback ports. Behind them it keeps one
// session with a control and a media channel, and makes either again when it fails; that channel's clients are closed.
// Clients that come while there is no channel wait for it.
//
// One thread at a time starts and stops it and asks for its ports. Any thread may call the rest.
class CP2PProxy {
public:
    static constexpr int kFailed = -9999;

    explicit CP2PProxy(std::unique_ptr<IRdtSession> session) : m_idlink(std::move(session)) {}
    ~CP2PProxy() { StopProxy(); }

    // 0 once both ports listen, or kFailed. A running proxy keeps its ports, and replaces a session that has been used:
    // the recorder knows no other way to learn that the old connections are gone.
    int StartProxy(const std::string& uid);
    void StopProxy();

    // 1, and nothing written, while stopped.
    int QueryProxyPort(uint16_t* controlPort, uint16_t* mediaPort) const;
    int QueryRdtState(RDT_STATE* control, RDT_STATE* media) const;

    // Has the media channel, or the whole session, made again if a client has used it. -1 while stopped.
    int ProxyDisconnect(RDTTYPE kind);

    // Ends the worker of that RDT channel until the next start; the media worker ends with the control worker.
    // -1 for any other id.
    int UserQuit(int rdt);

private:
    struct Side {
        const RDTTYPE kind;
        CProxyPort port;
        std::atomic<int> rdt = -1;
        std::atomic<RDT_STATE> state = RDT_STATE_IDLE;
    };

    void P2PProxyCtrlWork(const std::stop_token& stop);
    void P2PProxyMediaWork(const std::stop_token& stop);
    int ProxyConnect(Side& side, const std::stop_token& stop);
    int OpenSession(const std::stop_token& stop);
    int RemakeMediaChannel(const std::stop_token& stop);
    void Serve(Side& side, const std::stop_token& stop);
    std::string Uid() const;

    // The relays' error callback.
    static void OnChannelFailed(int kind, void* side);

    const std::unique_ptr<IRdtSession> m_idlink;
    mutable std::mutex m_uidMutex;
    std::string m_uid;
    Side m_ctrl{RDTTYPE_CTRL};
    Side m_media{RDTTYPE_MEDIA};
    std::atomic<bool> m_MediaThreadQuit = false;

    CThread m_hProxyMediaThread; // lasts for one session; the control worker owns it
    CThread m_hProxyCtrlThread;
};

} // namespace QivSdk
