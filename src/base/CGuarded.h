#pragma once

#include <mutex>

namespace Qiv {

// A value that several threads share. Readers get a copy, so they see each change whole.
template <class T>
class CGuarded {
public:
    T Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    template <class Change>
    void Update(Change change)
    {
        std::lock_guard lock(m_mutex);
        change(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace Qiv
