/*
 * Starts a function on the common thread and waits for it, using m_bIdle to skip the wait when
 * nothing was started.
 */
#include "websocket/CThread.h"

#include "platform/SystemLog.h"

int CThread::CreateThread(int /*detached*/, int /*systemScope*/, int /*stackSize*/, void* (*function)(void*),
                          void* argument)
{
    // A failed start leaves the object idle; a null function starts nothing and changes nothing.
    if (function)
        m_bIdle = !m_thread.Start("connection", [=](const std::stop_token&) { function(argument); });
    return 0;
}

int CThread::waitForSingleObject(unsigned long ms)
{
    if (!m_bIdle)
        m_thread.WaitFinished(ms == 0 ? Qiv::kNever : Qiv::After(std::chrono::milliseconds(ms)));
    return 0;
}

void CThread::ExitThead(unsigned long ms, int code)
{
    Qiv::SystemLog("ExitThead begin %lu", ms);
    waitForSingleObject(ms);
    Qiv::SystemLog("ExitThead end %lu", ms);
    terminateThread(code);
    closeHandle();
    m_bIdle = true;
}
