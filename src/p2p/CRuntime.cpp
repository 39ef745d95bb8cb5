#include "p2p/CRuntime.h"

#include "p2p/io/Log.h"
#include "p2p/io/Random.h"

#include <climits>

namespace Qiv::P2p {
namespace {

constexpr size_t kGuidLength = 32;

} // namespace

CRuntime::CRuntime() : m_upnp(m_ports) {}

bool CRuntime::Start()
{
    return m_upnp.Start() && m_delivery.thread.Start("udt_recved", std::bind_front(&CRuntime::DeliverAll, this)) &&
           m_worker.thread.Start("p2p", std::bind_front(&CRuntime::Work, this));
}

void CRuntime::RequestStop()
{
    m_worker.thread.RequestStop();
    m_delivery.thread.RequestStop();
    Changed();
}

void CRuntime::Join()
{
    m_worker.thread.Join();
    P2P_LOG("p2p_uninit", "p2p_udt_uninit begin");
    m_delivery.thread.Join();
    P2P_LOG("p2p_udt_uninit", "free_udt_recved_data");
    {
        // Nothing queued is delivered any more.
        const Lock lock(LibraryMutex());
        m_delivery.queue.clear();
    }
    P2P_LOG("p2p_udt_uninit", "end p2p_udt_uninit");
    P2P_LOG("p2p_uninit", "p2p_udt_uninit end");
    P2P_LOG("p2p_uninit", "destroy_p2p_upnp begin");
    m_upnp.Stop();
    P2P_LOG("destroy_p2p_upnp", "destroy_p2p_upnp end");
}

const std::string& CRuntime::Guid()
{
    if (m_guid.empty())
        m_guid = RandomText(kGuidLength);
    return m_guid;
}

// Callers use 0 and -1 for "no connection".
int CRuntime::NewConnId()
{
    if (m_lastConnId == 0)
        m_lastConnId = static_cast<int>(RandomNumber() % INT_MAX);
    m_lastConnId = m_lastConnId == INT_MAX ? 1 : m_lastConnId + 1;
    return m_lastConnId;
}

void CRuntime::Work(const std::stop_token& stop)
{
    P2P_LOG("p2p_worker_thread", "p2p_worker_thread begin");
    Lock lock(LibraryMutex());
    while (!stop.stop_requested()) {
        if (m_worker.queue.empty())
            m_loop.Turn(lock);
        else
            CallNext(m_worker, lock);
    }
    P2P_LOG("p2p_worker_thread", "p2p_worker_thread end");
}

void CRuntime::DeliverAll(const std::stop_token& stop)
{
    Lock lock(LibraryMutex());
    while (m_deliverable.Wait(lock, stop, kNever, [this] { return !m_delivery.queue.empty(); }))
        CallNext(m_delivery, lock);
}

void CRuntime::CallNext(Caller& caller, Lock& lock)
{
    caller.current = std::move(caller.queue.front());
    caller.queue.pop_front();
    if (const auto call = std::move(caller.current.call)) {
        lock.unlock();
        call();
        lock.lock();
    }
    if (const auto then = std::exchange(caller.current, {}).then)
        then();
    m_changed.notify_all();
}

void CRuntime::Notify(Callback callback)
{
    m_worker.queue.push_back(std::move(callback));
    m_loop.Wake();
}

void CRuntime::Deliver(Callback callback)
{
    m_delivery.queue.push_back(std::move(callback));
    m_deliverable.NotifyAll();
}

void CRuntime::Forget(Handle owner, std::optional<int> connId)
{
    const auto matches = [&](const Callback& callback) {
        return callback.owner == owner && callback.connId == connId.value_or(callback.connId);
    };
    for (Caller* caller : {&m_worker, &m_delivery}) {
        std::erase_if(caller->queue, matches);
        if (matches(caller->current))
            caller->current.then = nullptr;
    }
    Changed();
}

void CRuntime::AwaitCallbacks(Lock& lock, Handle owner)
{
    if (owner == 0 || m_worker.thread.IsCurrent())
        return;
    const bool isDelivery = m_delivery.thread.IsCurrent();
    m_changed.wait(
        lock, [&] { return m_worker.current.owner != owner && (isDelivery || m_delivery.current.owner != owner); });
}

void CRuntime::AwaitChange(Lock& lock)
{
    if (m_worker.thread.IsCurrent())
        m_loop.Turn(lock);
    else
        m_changed.wait(lock);
}

void CRuntime::Changed()
{
    m_changed.notify_all();
    m_loop.Wake();
}

} // namespace Qiv::P2p
