#pragma once

#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {

// One running IDLINK library: its lock, its thread and, between Start and Stop, its context. The C functions work on
// Instance(); a process may have others, as the tests' devices are. Results are those of idlink.h.
class CLibrary {
public:
    static CLibrary& Instance();

    CLibrary() = default;
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;
    ~CLibrary() { Stop(); }

    int Start(const Config& config);
    // Ends the blocked calls and waits for them.
    int Stop();

    // Runs `operation(context, arguments...)` under the lock. The context lives until it returns.
    template <class Operation, class... Arguments>
    int Call(const Operation& operation, const Arguments&... arguments)
    {
        const std::lock_guard lock(m_lock);
        if (!m_context || m_context->IsStopping())
            return IDLINK_ERR_NOT_RUNNING;
        int result = IDLINK_ERR_MEMORY;
        ++m_runningCalls;
        try {
            result = operation(*m_context, arguments...);
        } catch (const std::exception&) {
        }
        if (--m_runningCalls == 0 && m_context->IsStopping())
            m_changed.NotifyAll();
        return result;
    }

    // Runs `operation(context, session, arguments...)`, provided that the session is connected.
    template <class Operation, class... Arguments>
    int CallOn(int sid, const Operation& operation, const Arguments&... arguments)
    {
        return Call([&](Context& ctx) -> int {
            const SessionPtr session = SessionAt(ctx, sid);
            const int status = StatusOf(session.get());
            return status != IDLINK_OK ? status : operation(ctx, *session, arguments...);
        });
    }

    // Changes the options, whether the library runs or not.
    void Configure(const std::function<void(Options&)>& change);

    std::recursive_mutex& Lock() { return m_lock; }
    CSockTaskManager& Manager() { return m_manager; }

private:
    int StartThreads();

    std::recursive_mutex m_lock;
    CCondition m_changed;
    Options m_options;
    CSockTaskManager m_manager{m_lock, [this] { m_changed.NotifyAll(); }};
    std::unique_ptr<Context> m_context;
    size_t m_runningCalls = 0;
    std::jthread m_resolver;
};

} // namespace Qiv::IdLink
