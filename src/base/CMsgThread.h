#pragma once

#include "base/CMsgQue.h"
#include "base/CThread.h"

namespace QivSdk {

// A thread with its inbox. Starting it drops what was posted before; nothing posted afterwards is lost.
//
//     m_worker.Start("worker", [this](const std::stop_token& stop) {
//         while (auto message = m_worker.WaitMsg(stop))
//             Handle(*message);
//     });
//
// The queue is the first base, so the thread is joined before the queue goes.
template <class T>
class CMsgThread : public CMsgQue<T>, public CThread {
public:
    bool Start(std::string_view name, Body body)
    {
        this->ClearMsg();
        return CThread::Start(name, std::move(body));
    }

    int CreateThread(int detached, int systemScope, int stackSize, Function function, void* argument)
    {
        this->ClearMsg();
        return CThread::CreateThread(detached, systemScope, stackSize, function, argument);
    }
};

} // namespace QivSdk
