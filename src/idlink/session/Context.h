#pragma once

#include "base/CCondition.h"
#include "idlink/session/CLocalHost.h"
#include "idlink/session/CServerDirectory.h"
#include "idlink/session/Config.h"
#include "idlink/session/Device.h"
#include "idlink/session/LanSearch.h"
#include "idlink/session/Session.h"
#include "idlink/session/TryPorts.h"

namespace Qiv::IdLink {

// All that the library knows from one start to the next stop. Whoever is given one holds the session lock.
struct Context {
    Context(std::recursive_mutex& sessionLock, CCondition& condition, CSockTaskManager& manager, Options& given,
            const Config& configured);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    // Waits without the lock until `ready()`, the deadline or the shut-down, and returns `ready()`.
    bool Wait(Time deadline, const std::function<bool()>& ready);
    // Returns false when the shut-down has cut the pause short.
    bool Pause(Millis time);
    bool IsStopping() const { return stopping.stop_requested(); }

    // Opens the socket that all UDP traffic uses, unless it is open. Gives 0 or an IDLINK_ERR_SOCKET_ code.
    int OpenP2pSocket();
    Link Udp(Address to) const { return {p2pSocket, to}; }

    std::recursive_mutex& lock;
    // The manager's thread notifies it after each batch of work; other threads do so themselves.
    CCondition& changed;
    Options& options;
    const Config config;
    std::stop_source stopping;

    Network network;
    std::shared_ptr<CUdpSocket> p2pSocket;
    uint16_t udpPort = 0;
    CLocalHost host;
    Address localAddress;

    CServerDirectory directory;
    bool mastersResolved = false;
    uint16_t tcpPort = 0; // At which a master was first reached. The servers listen on the same.
    bool helloAnswered = false;
    bool isLite = false;
    unsigned spreadCounter = 0;

    std::vector<SessionPtr> sessions; // By id. Null is free.
    bool exclusiveConnectRuns = false;
    CTask idleTask;
    unsigned packetsSinceIdle = 0;

    TryPortState tryPorts;
    SearchState search;
    DeviceState device;
    std::list<IDLINK_CAPABILITY> capabilityQueries; // Of the calls that are waiting for an answer.
};

// Sets a flag while a call runs that others must wait for or be refused during.
class CBusy {
public:
    CBusy(Context& ctx, bool& flag) : m_changed(ctx.changed), m_flag(flag) { m_flag = true; }
    CBusy(const CBusy&) = delete;
    CBusy& operator=(const CBusy&) = delete;
    ~CBusy()
    {
        m_flag = false;
        m_changed.NotifyAll();
    }

private:
    CCondition& m_changed;
    bool& m_flag;
};

} // namespace Qiv::IdLink
