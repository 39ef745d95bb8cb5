#include "base/CThread.h"

#include "base/CQivLog.h"
#include "base/Locks.h"
#include "base/Poll.h"

#include <string>
#include <system_error>

namespace QivSdk {

constexpr size_t kMaxNameLength = 15;

bool CThread::Start(std::string_view name, Body body)
{
    Stop();

    CAutoLock lock(m_mutex);
    m_stop = std::stop_source();
    try {
        m_thread = std::thread([this, shortName = std::string(name.substr(0, kMaxNameLength)), run = std::move(body),
                                stop = m_stop.get_token()] {
            pthread_setname_np(pthread_self(), shortName.c_str());
            Qiv::PrepareToPoll();
            run(stop);
            CAutoLock finishing(m_mutex);
            m_bRunning = false;
            m_finished.NotifyAll();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_id = m_thread.native_handle();
    m_bRunning = true;
    return true;
}

void CThread::RequestStop()
{
    // The stop's callbacks take locks of their own, so they run outside ours.
    std::unique_lock lock(m_mutex);
    std::stop_source stop = m_stop;
    lock.unlock();
    stop.request_stop();
}

void CThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    closeHandle();
}

bool CThread::WaitFinished(Qiv::Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    return m_finished.Wait(lock, {}, deadline, [this] { return !m_bRunning; });
}

bool CThread::IsThreadRun() const
{
    CAutoLock lock(m_mutex);
    return m_bRunning;
}

bool CThread::IsCurrent() const
{
    CAutoLock lock(m_mutex);
    return m_bRunning && pthread_equal(m_id, pthread_self());
}

pthread_t CThread::GetThreadId() const
{
    CAutoLock lock(m_mutex);
    return m_id;
}

int CThread::CreateThread(int /*detached*/, int /*systemScope*/, int /*stackSize*/, Function function, void* argument)
{
    if (!function) {
        QIV_LOG_ERROR("CreateThread failed: m_pThreadFunc is NULL!!");
        return -1;
    }
    return Start("worker", [=](const std::stop_token&) { function(argument); }) ? 0 : -1;
}

void CThread::ExitThead(uint64_t timeoutMs, int /*exitCode*/)
{
    waitForSingleObject(timeoutMs);
    QIV_LOG_INFO("exist thread, closeHandle begin");
    Join();
    QIV_LOG_INFO("exist thread, closeHandle end");
}

int CThread::waitForSingleObject(uint64_t /*timeoutMs*/)
{
    WaitFinished(Qiv::kNever);
    return 1;
}

int CThread::closeHandle()
{
    CAutoLock lock(m_mutex);
    m_id = {};
    return 1;
}

} // namespace QivSdk
