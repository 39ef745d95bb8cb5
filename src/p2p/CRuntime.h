#pragma once

#include "base/CThread.h"
#include "p2p/CUpnpMapper.h"
#include "p2p/io/CEventLoop.h"

#include <deque>

namespace Qiv::P2p {

// Stands for a transport, a requester or a NAT detection. Never reused, so a stale one finds nothing.
using Handle = uintptr_t;

// One call of the application.
struct Callback {
    Handle owner = 0;
    int connId = 0;             // 0 when it concerns no connection
    std::function<void()> call; // without the library's lock; may be empty
    std::function<void()> then; // with the lock again, unless Forget came in between; may be empty
};

// The threads of the running library, and what all its objects share. Everything but construction and Join needs the
// library's lock.
class CRuntime {
public:
    // Throws when the system refuses a descriptor.
    CRuntime();

    bool Start();
    void RequestStop();
    void Join();

    CEventLoop& Loop() { return m_loop; }
    CPortPool& Ports() { return m_ports; }

    // Name this process at the servers. The second is the tail of the first.
    std::string ClientId() { return "p2pc____" + Guid(); }
    const std::string& Guid();
    int NewConnId();

    // Queue a callback for the worker thread, and for the delivery thread.
    void Notify(Callback callback);
    void Deliver(Callback callback);

    // Drops the queued callbacks of an owner, or only those of one of its connections.
    void Forget(Handle owner, std::optional<int> connId = {});

    // Waits until no other thread is in a callback of this owner. The worker does not wait.
    void AwaitCallbacks(Lock& lock, Handle owner);

    // Releases the lock until the next Changed, or for less. The worker keeps packets and timers going meanwhile.
    void AwaitChange(Lock& lock);
    void Changed();

    bool IsOwnThread() const { return m_worker.thread.IsCurrent() || m_delivery.thread.IsCurrent(); }
    bool IsWorker() const { return m_worker.thread.IsCurrent(); }

private:
    struct Caller {
        std::deque<Callback> queue;
        Callback current;
        QivSdk::CThread thread;
    };

    void Work(const std::stop_token& stop);
    void DeliverAll(const std::stop_token& stop);
    void CallNext(Caller& caller, Lock& lock);

    // Drawn on first use: OpenSSL takes milliseconds to start, and most processes never open a connection.
    std::string m_guid;
    int m_lastConnId = 0;

    CEventLoop m_loop;
    CPortPool m_ports;
    CUpnpMapper m_upnp;
    std::condition_variable m_changed;
    CCondition m_deliverable;
    Caller m_worker;
    Caller m_delivery;
};

} // namespace Qiv::P2p
