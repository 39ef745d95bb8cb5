#pragma once

#include "base/CCondition.h"
#include "base/CQivLog.h"
#include "base/Locks.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace QivSdk {

// An unbounded first-in first-out queue for any number of threads. It must outlive every call on it.
// Searches compare `probe == element`, in that order. The int results are 1 for a message and 0 for none.
template <class T>
class CMsgQue {
public:
    void PostMsg(T message)
    {
        {
            CAutoLock lock(m_mutex);
            m_messages.push_back(std::move(message));
        }
        m_posted.NotifyAll();
    }

    // Posts `message` in place of all that equal it, in one step.
    void PostMsgOnce(T message)
    {
        {
            CAutoLock lock(m_mutex);
            std::erase_if(m_messages, [&](const T& queued) { return message == queued; });
            m_messages.push_back(std::move(message));
        }
        m_posted.NotifyAll();
    }

    // Takes the oldest message, waiting for one. Nothing at the deadline, or after a stop even if messages remain.
    std::optional<T> WaitMsg(const std::stop_token& stop, Qiv::Deadline deadline = Qiv::kNever)
    {
        std::unique_lock lock(m_mutex);
        if (!WaitLocked(lock, stop, deadline))
            return std::nullopt;
        return TakeOldest();
    }

    // As WaitMsg, but leaves the message in the queue.
    bool WaitNotEmpty(const std::stop_token& stop, Qiv::Deadline deadline = Qiv::kNever)
    {
        std::unique_lock lock(m_mutex);
        return WaitLocked(lock, stop, deadline);
    }

    // Takes the oldest message without waiting.
    int PeekMsg(T& message)
    {
        CAutoLock lock(m_mutex);
        if (m_messages.empty())
            return 0;
        message = TakeOldest();
        return 1;
    }

    // Takes the oldest message that equals `message`.
    int PeekEqMsg(T& message)
    {
        CAutoLock lock(m_mutex);
        const auto match = Find(message);
        if (match == m_messages.end())
            return 0;
        message = std::move(*match);
        m_messages.erase(match);
        return 1;
    }

    // Takes every message that equals `message`, which ends as the newest of them.
    void PeekEndMsg(T& message)
    {
        CAutoLock lock(m_mutex);
        for (auto queued = m_messages.begin(); queued != m_messages.end();) {
            if (message == *queued) {
                message = std::move(*queued);
                queued = m_messages.erase(queued);
            } else {
                ++queued;
            }
        }
    }

    // Points `found` at the oldest message that equals `probe`. The pointer lasts until the queue next changes.
    int FindMsg(const T& probe, T*& found)
    {
        CAutoLock lock(m_mutex);
        const auto match = Find(probe);
        if (match == m_messages.end()) {
            QIV_LOG_ERROR("FindMsg failed!!");
            return 0;
        }
        found = &*match;
        return 1;
    }

    // Takes back the newest message.
    void PopEnd()
    {
        CAutoLock lock(m_mutex);
        if (!m_messages.empty())
            m_messages.pop_back();
    }

    void ClearMsg()
    {
        CAutoLock lock(m_mutex);
        m_messages.clear();
    }

    size_t Size() const
    {
        CAutoLock lock(m_mutex);
        return m_messages.size();
    }

    // Draining in one step: Lock, PeekMsgNoLock until it gives 0, UnLock.
    void Lock() { m_mutex.lock(); }
    void UnLock() { m_mutex.unlock(); }

    int PeekMsgNoLock(T& message)
    {
        if (m_messages.empty()) {
            QIV_LOG_ERROR("PeekMsgNoLock failed!! msg size < 0");
            return 0;
        }
        message = TakeOldest();
        return 1;
    }

private:
    bool WaitLocked(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Qiv::Deadline deadline)
    {
        return m_posted.Wait(lock, stop, deadline, [this] { return !m_messages.empty(); }) && !stop.stop_requested();
    }

    auto Find(const T& probe)
    {
        return std::find_if(m_messages.begin(), m_messages.end(), [&](const T& queued) { return probe == queued; });
    }

    T TakeOldest()
    {
        T oldest = std::move(m_messages.front());
        m_messages.pop_front();
        return oldest;
    }

    mutable std::mutex m_mutex;
    Qiv::CCondition m_posted;
    std::deque<T> m_messages;
};

} // namespace QivSdk
