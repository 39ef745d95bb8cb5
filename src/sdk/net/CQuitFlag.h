#pragma once

#include <mutex>
#include <stop_token>

namespace QivSdk {

// A stop request that can be withdrawn. Waits that began while it was set, or that it interrupted, still end.
class CQuitFlag {
public:
    void Set()
    {
        std::lock_guard lock(m_mutex);
        m_source.request_stop();
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        if (m_source.stop_requested())
            m_source = std::stop_source();
    }

    std::stop_token Token() const
    {
        std::lock_guard lock(m_mutex);
        return m_source.get_token();
    }

private:
    mutable std::mutex m_mutex;
    std::stop_source m_source;
};

} // namespace QivSdk
