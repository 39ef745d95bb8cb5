#pragma once

#include <mutex>

// A lock that its holder may take again.
class WCritical {
public:
    int Enter()
    {
        m_mutex.lock();
        return 0;
    }

    int Leave()
    {
        m_mutex.unlock();
        return 0;
    }

private:
    std::recursive_mutex m_mutex;
};

// Holds a WCritical for a scope.
class CCriLock {
public:
    explicit CCriLock(WCritical& critical) : m_critical(critical) { m_critical.Enter(); }
    ~CCriLock() { m_critical.Leave(); }
    CCriLock(const CCriLock&) = delete;
    CCriLock& operator=(const CCriLock&) = delete;

private:
    WCritical& m_critical;
};

namespace QivSdk {

// Holds a plain mutex for a scope.
using CAutoLock = std::lock_guard<std::mutex>;

} // namespace QivSdk
