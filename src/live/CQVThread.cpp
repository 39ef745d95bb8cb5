/*
 * Runs a function on a thread that messages can wake. A post queues its message, then stops the
 * current token, which ends a wait on it; the function empties the queue with peekMessage and gets
 * its next token from messageToken. m_mutex keeps the stopped flag, the posts and the token in
 * step.
 */
#include "live/CQVThread.h"

#include "live/Log.h"

#include <algorithm>

using QivSdk::CAutoLock;

namespace {

void LogMessage(const MSG& msg, const CQVThread* thread)
{
    Qiv::SystemLog("message:%i,addr:%p", static_cast<int>(msg.message), static_cast<const void*>(thread));
}

} // namespace

CQVThread::~CQVThread()
{
    Quit();
    Qiv::SystemLog("thread ~:%p", static_cast<void*>(this));
}

bool CQVThread::Start(std::string_view name, std::function<void()> body)
{
    // Comes before the lock: the ending thread takes the mutex too, so a join that held it would
    // never return.
    Quit();
    // Whoever posts meanwhile, the new thread included, waits here until the queue has been emptied.
    CAutoLock lock(m_mutex);
    // A body that returns at once waits for the lock before it sets the flag, so this assignment
    // cannot overwrite its true.
    m_bStopped = !m_thread.Start(name, [this, body = std::move(body)](const std::stop_token&) {
        try {
            body();
        } catch (const std::exception& error) {
            LIVE_LOG("thread %p failed: %s", static_cast<void*>(this), error.what());
        }
        {
            CAutoLock ending(m_mutex);
            m_bStopped = true;
        }
        for (MSG left; m_thread.PeekMsg(left);)
            LogMessage(left, this);
    });
    return !m_bStopped;
}

bool CQVThread::createThread(void* (*function)(void*), void* argument, void* /*extra*/)
{
    return function && Start("live", [=] { function(argument); });
}

void CQVThread::Quit()
{
    // Dropped after postQuitMsg, so the function must return on that last message too, or the join
    // keeps waiting.
    postThreadMessage(WM_QUIT);
    m_thread.Join();
}

int CQVThread::postThreadMessage(uint32_t message, int64_t wParam, int64_t lParam)
{
    CAutoLock lock(m_mutex);
    if (!m_bStopped) {
        m_thread.PostMsg({message, wParam, lParam});
        m_posted.request_stop();
    }
    return 0;
}

int CQVThread::postQuitMsg(uint32_t message, int64_t wParam, int64_t lParam)
{
    CAutoLock lock(m_mutex);
    m_bStopped = true;
    m_thread.ClearMsg();
    m_thread.PostMsg({message, wParam, lParam});
    m_posted.request_stop();
    return 0;
}

bool CQVThread::peekMessage(MSG* out)
{
    if (!out || m_thread.PeekMsg(*out) == 0)
        return false;
    LogMessage(*out, this);
    return true;
}

std::stop_token CQVThread::messageToken()
{
    CAutoLock lock(m_mutex);
    // With two messages posted and one taken, the token stays stopped, so the next wait ends at
    // once.
    if (m_posted.stop_requested() && m_thread.Size() == 0)
        m_posted = {};
    return m_posted.get_token();
}

int CQVThread::waitForSingleObject(long long ms)
{
    constexpr long long kLongestWait = UINT32_MAX;
    m_thread.WaitFinished(Qiv::After(std::chrono::milliseconds(std::clamp(ms, 0LL, kLongestWait))));
    return 0;
}
